#pragma once

// The files "Save Report..." writes for one Link Test, all beside the name
// chosen: its JSON (report.json), its CSV (report.csv) and the two plots as
// PNG (report-latency.png, report-rates.png).

#include <QImage>
#include <QString>
#include <string>

#include "linktest/link_result.h"

namespace quillon {

struct LinkReportFiles {
  QString json, csv, latencyPng, ratesPng;
};

// The four names for the name chosen: its extension (if any) gives way to
// each file's own.
LinkReportFiles LinkReportFilesFor(const QString& chosen);

// Writes the four files, each replacing an older one whole; an Error names
// the file that could not be written (those before it stay written).
void WriteLinkReport(const LinkReportFiles& files, const std::string& output, const std::string& input,
                     const linktest::LinkTestResult& result, const QImage& latency, const QImage& rates);

}  // namespace quillon
