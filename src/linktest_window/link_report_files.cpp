/*
 * Derives the four report names from one chosen name and writes the files in a fixed order: JSON,
 * CSV, latency picture, rates picture. Text and pictures are complete in memory before Write
 * passes them on, and a failure leaves by exception, which skips the files after it.
 */
#include "linktest_window/link_report_files.h"

#include <QBuffer>
#include <QFileInfo>

#include "linktest/link_reports.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"

namespace quillon {

LinkReportFiles LinkReportFilesFor(const QString& chosen) {
  const QFileInfo info(chosen);
  QString base = chosen;
  // The part after the last dot goes, with the dot: "test.v2.json" gives "test.v2", and "test.v2"
  // gives "test".
  if (!info.suffix().isEmpty()) base.chop(info.suffix().size() + 1);
  return {base + QStringLiteral(".json"), base + QStringLiteral(".csv"), base + QStringLiteral("-latency.png"),
          base + QStringLiteral("-rates.png")};
}

namespace {

void Write(const QString& path, std::string_view bytes) {
  platform::WriteFileAtomically(path.toStdString(), bytes);
}

void WritePng(const QString& path, const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Encoding into memory first means that a failure here leaves an older picture on disk
  // untouched.
  if (!image.save(&buffer, "PNG")) {
    throw FileError("Cannot write file \"" + path.toStdString() + "\": the picture could not be made as PNG");
  }
  // The length is passed explicitly because PNG data contains zero bytes.
  Write(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace

void WriteLinkReport(const LinkReportFiles& files, const std::string& output, const std::string& input,
                     const linktest::LinkTestResult& result, const QImage& latency, const QImage& rates) {
  Write(files.json, linktest::FormatLinkTestJson(output, input, result));
  // As the command's: in the system's 8-bit code page, as spreadsheets read it.
  Write(files.csv, platform::Utf8ToAnsi(linktest::FormatLinkTestCsv(output, input, result)));
  WritePng(files.latencyPng, latency);
  WritePng(files.ratesPng, rates);
}

}  // namespace quillon
