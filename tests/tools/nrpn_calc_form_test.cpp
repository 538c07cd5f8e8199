/*
 * Types into the calculator window, clicks its button and checks how its parts follow the decimal
 * field. Each keystroke converts the field anew: a valid number updates the hexadecimal text, an
 * invalid one shows a problem, leaves the old hexadecimal text and disables the transfer button.
 * The button hands the hexadecimal text to the callback given to the constructor, which here
 * appends it to toRow_. Because typing passes through the prefixes of an entry, a refused number
 * leaves the result of its last valid prefix.
 */
#include <QAccessible>
#include <QtTest>

#include "tools/nrpn_calc_form.h"

using namespace quillon;

// The calculator window under the offscreen platform.
class NrpnCalcFormTest : public QObject {
  Q_OBJECT

 private:
  // Declared before form_, so it outlives the form whose callback writes to it.
  QStringList toRow_;
  std::unique_ptr<TForm2> form_;

  // Replaces the decimal field's text the way a user does: select all, type.
  void Type(const QString& text) {
    // With everything selected, the first key replaces the old text. keyClicks sends nothing for
    // an empty string, so that case needs Delete.
    form_->EditDecimal->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(form_->EditDecimal, Qt::Key_Delete);
    } else {
      QTest::keyClicks(form_->EditDecimal, text);
    }
  }

 private slots:
  void init() {
    toRow_.clear();
    form_ = std::make_unique<TForm2>([this](const QString& text) { toRow_ << text; });
  }
  void cleanup() { form_.reset(); }

  void hasItsDesign() {
    QCOMPARE(form_->windowTitle(), QString("NRPN Calculator"));
    QVERIFY(form_->windowFlags() & Qt::Tool);
    QVERIFY(!form_->isVisible());
    QCOMPARE(form_->minimumSize(), QSize(197, 133));
    QCOMPARE(form_->maximumSize(), QSize(197, 133));
    QCOMPARE(form_->font().family(), QString("Tahoma"));
    QCOMPARE(form_->font().pixelSize(), 11);
    const struct {
      QWidget* control;
      const char* name;
      QRect geometry;
    } controls[] = {
        {form_->Label1, "Label1", {8, 16, 183, 13}},     {form_->EditDecimal, "EditDecimal", {8, 35, 57, 21}},
        {form_->Label2, "Label2", {83, 38, 18, 13}},     {form_->EditHex14, "EditHex14", {125, 35, 57, 21}},
        {form_->Label36, "Label36", {8, 57, 60, 13}},    {form_->Label3, "Label3", {125, 57, 57, 13}},
        {form_->BtnSenSysExRaw, "BtnSenSysExRaw", {8, 90, 174, 25}},
    };
    for (const auto& c : controls) {
      QCOMPARE(c.control->objectName(), QString(c.name));
      QCOMPARE(c.control->geometry(), c.geometry);
    }
    QCOMPARE(form_->Label1->text(), QString("Parameter to 14-Bit (N)RPN (MSB LSB)"));
    QCOMPARE(form_->BtnSenSysExRaw->text(), QString("To Active Row (N)RPN"));
    QCOMPARE(form_->BtnSenSysExRaw->font().family(), QString("Arial"));
    QVERIFY(form_->BtnSenSysExRaw->font().bold());
    QCOMPARE(form_->BtnSenSysExRaw->palette().color(QPalette::ButtonText), QColor(Qt::red));
    QCOMPARE(form_->EditDecimal->text(), QString("1000"));
    // 1000 is 7 * 128 + 104, so the bytes are 07 and 68.
    QCOMPARE(form_->EditHex14->text(), QString("$0768"));
    QVERIFY(form_->LabelProblem->text().isEmpty());
  }

  void typingUpdatesTheHexField() {
    Type("128");
    QCOMPARE(form_->EditHex14->text(), QString("$0100"));
    // Of these four characters the field takes only the 3, giving 1283 = 10 * 128 + 3, thus $0A03.
    QTest::keyClicks(form_->EditDecimal, "x-3 ");  // refused by the field
    QCOMPARE(form_->EditDecimal->text(), QString("1283"));
    QCOMPARE(form_->EditHex14->text(), QString("$0A03"));
    QVERIFY(form_->LabelProblem->text().isEmpty());
  }

  void invalidEntryShowsItsProblemAndKeepsTheHex() {
    // For 16384 the last valid prefix is 1638 = 12 * 128 + 102, so $0C66 stays; for 99999 it is
    // 9999 = 78 * 128 + 15, so $4E0F. The empty entry has no prefix and leaves the starting value.
    const struct {
      const char* entry;
      const char* hexBefore;  // left by the entry's last valid prefix
    } cases[] = {{"", "$0768"}, {"16384", "$0C66"}, {"99999", "$4E0F"}};
    for (const auto& c : cases) {
      Type(c.entry);
      QCOMPARE(form_->EditHex14->text(), QString(c.hexBefore));
      QVERIFY2(form_->LabelProblem->text().contains("16383"), c.entry);
      // The problem appears in the window itself, without a message box that would block typing.
      QVERIFY(QApplication::activeModalWidget() == nullptr);
      Type("7");
      QCOMPARE(form_->EditHex14->text(), QString("$0007"));
      QVERIFY(form_->LabelProblem->text().isEmpty());
      // Back to the starting number, so a case does not depend on the one before it.
      Type("1000");
    }
  }

  // Screen readers hear each field by the caption under it, described by
  // the line above them, or by the problem while the entry is refused.
  void fieldsAreNamedAndDescribed() {
    QAccessibleInterface* decimal = QAccessible::queryAccessibleInterface(form_->EditDecimal);
    QAccessibleInterface* hex = QAccessible::queryAccessibleInterface(form_->EditHex14);
    QCOMPARE(decimal->text(QAccessible::Name), QString("Parameter (Dec. values)"));
    QCOMPARE(hex->text(QAccessible::Name), QString("14-Bit (N)RPN (Hex values)"));
    QCOMPARE(hex->text(QAccessible::Value), QString("$0768"));
    const QString line = "Parameter to 14-Bit (N)RPN (MSB LSB)";
    QCOMPARE(decimal->text(QAccessible::Description), line);
    QCOMPARE(hex->text(QAccessible::Description), line);
    // The description must change while the interface obtained earlier stays in use, and change
    // back once the entry is valid.
    Type("99999");
    QVERIFY(!form_->LabelProblem->text().isEmpty());
    QCOMPARE(decimal->text(QAccessible::Description), form_->LabelProblem->text());
    Type("7");
    QCOMPARE(decimal->text(QAccessible::Description), line);
  }

  // While the entry is refused, EditHex14 still shows the last accepted
  // result: the transfer is disabled and writes nothing, by click or by a
  // direct call; a valid entry enables it again.
  void refusedEntryDisablesTheTransfer() {
    const char* refused[] = {"", "16384", "99999999999"};
    for (const char* entry : refused) {
      Type(entry);
      QVERIFY2(!form_->LabelProblem->text().isEmpty(), entry);
      QVERIFY2(!form_->BtnSenSysExRaw->isEnabled(), entry);
      // A disabled button ignores the mouse, so the direct call after it is what tests the
      // handler's own check.
      QTest::mouseClick(form_->BtnSenSysExRaw, Qt::LeftButton);
      form_->BtnSenSysExRawClick();
      QVERIFY2(toRow_.isEmpty(), qPrintable(toRow_.join(',')));
      Type("129");
      QVERIFY(form_->BtnSenSysExRaw->isEnabled());
      QTest::mouseClick(form_->BtnSenSysExRaw, Qt::LeftButton);
      QCOMPARE(toRow_, QStringList({"$0101"}));
      toRow_.clear();
    }
  }

  // After a refusal, text the user types into the hexadecimal field is
  // transferred as typed; a later refusal makes it stale again.
  void hexTypedAfterARefusalIsTransferredAsTyped() {
    Type("16384");
    QVERIFY(!form_->BtnSenSysExRaw->isEnabled());
    form_->EditHex14->selectAll();
    QTest::keyClicks(form_->EditHex14, "$7F zz");
    // Typing into the hexadecimal field enables the button although the decimal field still holds
    // 16384; the typed text is not checked.
    QVERIFY(form_->BtnSenSysExRaw->isEnabled());
    QTest::mouseClick(form_->BtnSenSysExRaw, Qt::LeftButton);
    QCOMPARE(toRow_, QStringList({"$7F zz"}));
    Type("");
    QTest::mouseClick(form_->BtnSenSysExRaw, Qt::LeftButton);
    form_->BtnSenSysExRawClick();
    // Still one entry: neither the click nor the direct call added another.
    QCOMPARE(toRow_, QStringList({"$7F zz"}));
  }

  void buttonPassesTheHexTextUnchanged() {
    QTest::mouseClick(form_->BtnSenSysExRaw, Qt::LeftButton);
    form_->EditHex14->setText("");
    QTest::keyClicks(form_->EditHex14, "$12 zz");
    QTest::mouseClick(form_->BtnSenSysExRaw, Qt::LeftButton);
    QCOMPARE(toRow_, QStringList({"$0768", "$12 zz"}));
  }

  void closingOnlyHides() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(form_->pos(), QPoint(114, 180));
    Type("129");
    form_->move(300, 300);
    // close() returns false because the window refuses the close event and hides instead; the next
    // show finds its text and position as they were.
    QVERIFY(!form_->close());
    QVERIFY(!form_->isVisible());
    form_->show();
    QCOMPARE(form_->EditHex14->text(), QString("$0101"));
    QCOMPARE(form_->pos(), QPoint(300, 300));
  }
};

QTEST_MAIN(NrpnCalcFormTest)
#include "nrpn_calc_form_test.moc"
