#include "tools/nrpn_calc_form.h"

#include <QCloseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>

#include "tools/nrpn_calc.h"

namespace quillon {

namespace {

QFont PixelFont(const QString& family, int pixels, bool bold = false) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

void SetTextColor(QWidget* w, QPalette::ColorRole role, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(role, color);
  w->setPalette(p);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(at);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, const QRect& at) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setFont(PixelFont(QStringLiteral("Tahoma"), 11, true));
  edit->setGeometry(at);
  return edit;
}

}  // namespace

TForm2::TForm2(std::function<void(const QString&)> toActiveRow, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      toActiveRow_(std::move(toActiveRow)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("NRPN Calculator"));
  setFont(PixelFont(QStringLiteral("Tahoma"), 11));
  setFixedSize(kClientWidth, kClientHeight);
  move(kDesignPosition);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Parameter to 14-Bit (N)RPN (MSB LSB)"), QRect(8, 16, 183, 13));

  EditDecimal = MakeEdit(this, "EditDecimal", QStringLiteral("1000"), QRect(8, 35, 57, 21));
  EditDecimal->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EditDecimal));

  Label2 = MakeLabel(this, "Label2", QStringLiteral("=>"), QRect(83, 38, 18, 13));
  Label2->setFont(PixelFont(QStringLiteral("Tahoma"), 11, true));

  EditHex14 = MakeEdit(this, "EditHex14", QStringLiteral("$0768"), QRect(125, 35, 57, 21));

  Label36 = MakeLabel(this, "Label36", QStringLiteral("(Dec. values)"), QRect(8, 57, 60, 13));
  Label36->setFont(PixelFont(QStringLiteral("Arial"), 10));
  Label3 = MakeLabel(this, "Label3", QStringLiteral("(Hex values)"), QRect(125, 57, 57, 13));
  Label3->setFont(PixelFont(QStringLiteral("Arial"), 10));

  // In the free band between the value captions and the button.
  LabelProblem = MakeLabel(this, "LabelProblem", QString(), QRect(8, 72, 183, 14));
  LabelProblem->setFont(PixelFont(QStringLiteral("Arial"), 10));
  SetTextColor(LabelProblem, QPalette::WindowText, Qt::red);

  BtnSenSysExRaw = new QPushButton(QStringLiteral("To Active Row (N)RPN"), this);
  BtnSenSysExRaw->setObjectName(QStringLiteral("BtnSenSysExRaw"));
  BtnSenSysExRaw->setFont(PixelFont(QStringLiteral("Arial"), 12, true));
  SetTextColor(BtnSenSysExRaw, QPalette::ButtonText, Qt::red);
  BtnSenSysExRaw->setGeometry(8, 90, 174, 25);

  // Screen readers: each field by the caption under it, the line above
  // them as their description.
  EditDecimal->setAccessibleName(QStringLiteral("Parameter ") + Label36->text());
  Label36->setBuddy(EditDecimal);
  EditHex14->setAccessibleName(QStringLiteral("14-Bit (N)RPN ") + Label3->text());
  Label3->setBuddy(EditHex14);
  EditDecimal->setAccessibleDescription(Label1->text());
  EditHex14->setAccessibleDescription(Label1->text());

  connect(EditDecimal, &QLineEdit::textChanged, this, &TForm2::EditDecimalChange);
  connect(BtnSenSysExRaw, &QPushButton::clicked, this, &TForm2::BtnSenSysExRawClick);
  // Text the user types into the hexadecimal field is what the button
  // hands over, whatever the decimal field holds.
  connect(EditHex14, &QLineEdit::textEdited, this, &TForm2::EditHex14Edited);
}

void TForm2::EditHex14Edited() {
  transferable_ = true;
  BtnSenSysExRaw->setEnabled(true);
}

void TForm2::EditDecimalChange() {
  const NrpnHexResult result = DecimalToNrpnHex(EditDecimal->text().toStdString());
  if (result.ok()) {
    EditHex14->setText(QString::fromStdString(result.hex));
    LabelProblem->clear();
  } else {
    LabelProblem->setText(QString::fromStdString(result.problem));
  }
  // A problem is read with the field it concerns.
  EditDecimal->setAccessibleDescription(LabelProblem->text().isEmpty() ? Label1->text() : LabelProblem->text());
  // After a refusal EditHex14 still shows the last accepted result, which
  // is not what was typed: no transfer until the entry is valid again or
  // the user types into EditHex14.
  transferable_ = result.ok();
  BtnSenSysExRaw->setEnabled(transferable_);
}

void TForm2::BtnSenSysExRawClick() {
  if (!transferable_) return;
  if (toActiveRow_) toActiveRow_(EditHex14->text());
}

void TForm2::showEvent(QShowEvent* e) {
  if (!placed_) {
    // First shown: at the design position on the screen of the main window.
    placed_ = true;
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    move(origin + kDesignPosition);
  }
  QWidget::showEvent(e);
}

void TForm2::closeEvent(QCloseEvent* e) {
  // The close box only hides the window; it keeps its texts.
  e->ignore();
  hide();
}

}  // namespace quillon
