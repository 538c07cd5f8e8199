#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>

namespace quillon {

// The NRPN calculator window: a decimal parameter number (EditDecimal)
// becomes the table's "$MMLL" notation (EditHex14), which the button hands
// to the active row's number cell. A tool window of fixed size, created
// hidden; closing it only hides it and it keeps its texts.
class TForm2 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 197;
  static constexpr int kClientHeight = 133;
  // Where the window first appears, relative to the screen of its parent
  // (or the primary screen).
  static constexpr QPoint kDesignPosition{114, 180};

  // `toActiveRow` receives the text of EditHex14, unchanged, when the button
  // is pressed; the owner writes it into the active row's number cell.
  explicit TForm2(std::function<void(const QString&)> toActiveRow, QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* EditDecimal = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* EditHex14 = nullptr;
  QLabel* Label36 = nullptr;
  QLabel* Label3 = nullptr;
  // Why the decimal entry gives no number; empty while it is valid.
  QLabel* LabelProblem = nullptr;
  QPushButton* BtnSenSysExRaw = nullptr;

  // Runs on every change of EditDecimal's text: a valid entry sets
  // EditHex14, an invalid one shows its problem and leaves EditHex14 as it
  // was. After a refusal the button stays disabled until the decimal entry
  // is valid again or the user types into EditHex14.
  void EditDecimalChange();
  // Text typed into EditHex14 by the user: it may be transferred as typed.
  void EditHex14Edited();
  // Hands EditHex14's text to the owner; does nothing while it holds a
  // stale result from before a refused decimal entry.
  void BtnSenSysExRawClick();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  std::function<void(const QString&)> toActiveRow_;
  bool placed_ = false;
  // EditHex14 holds the result of an accepted decimal entry or text the
  // user typed into it.
  bool transferable_ = true;
};

}  // namespace quillon
