/*
 * Checks how table cells look, first through the pure choice of a look and then by measuring
 * pixels of painted cells. The choice is tested with a list of cases; for the rest a Table builds
 * a grid with its records and active row, and the tests grab its viewport or call its delegate on
 * an image of their own. Small helpers reduce an image to a bar length, an amount of ink, a
 * darkest colour or a text offset. Grid rows count the header as row 0, and records follow the
 * same numbering, so every record list starts with a placeholder. Shown grids must be exposed
 * before they are grabbed.
 */
#include "editors/cell_painter.h"

#include <QPainter>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "table/string_grid.h"

using namespace quillon;

namespace {

const TableGrid::Row kHeader{"Type", "CC#", "Name", "Value", "Edit", "Max", "Help"};

// A grid of the header and `rows`, painted by a CellPainter over `items`
// and `activeRow`, shown offscreen.
struct Table {
  StringGrid grid;
  // The painter reads the records and the active row from here at each call, so a test may change
  // activeRow after construction and the next grab follows it.
  SgItems items;
  int activeRow = 0;

  // records[0] stands for the header, so rows[0] belongs to records[1]. The list may be shorter
  // than the grid; rows beyond its end simply have no record.
  Table(const std::vector<TableGrid::Row>& rows, SgItems records) : items(std::move(records)) {
    TableGrid cells(1);
    cells.RowCells(0) = kHeader;
    for (const auto& row : rows) cells.Rows().push_back(row);
    grid.Model()->ReplaceGrid(std::move(cells));
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels keeps the glyphs independent of the screen's DPI, which the pixel
    // measurements below rely on.
    font.setPixelSize(13);
    grid.setFont(font);
    grid.horizontalHeader()->setFont(font);
    // The view does not take ownership of a delegate; the grid as its parent deletes it.
    grid.setItemDelegate(new CellPainter(GridSource(items, activeRow, grid), &grid));
    grid.resize(700, 300);  // every column in view
  }
  // False when the window is not exposed in time, so callers wrap it in QVERIFY before they grab
  // pixels.
  bool Show() {
    grid.show();
    return QTest::qWaitForWindowExposed(&grid);
  }
  // The model has no header row: grid row 1 is model row 0.
  void SetCurrent(int col, int gridRow) { grid.setCurrentIndex(grid.Model()->index(gridRow - 1, col)); }
  // In viewport coordinates, the same as the pixels of Body(), so the rectangle indexes that image
  // directly.
  QRect Cell(int col, int gridRow) const { return grid.visualRect(grid.Model()->index(gridRow - 1, col)); }
  // RGB32 pixels are fully opaque, which lets them be compared for equality with QColor::rgb().
  QImage Body() { return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

t_sg_item Record(t_edit_type type, int32_t scaled = 0) {
  t_sg_item item;
  item.edit_type = type;
  item.scaled_value = scaled;
  return item;
}

// Pixels of the bar colour from (x, y) to the right.
int BarRun(const QImage& image, int x, int y) {
  // The run ends at the first pixel of another colour, so text over the bar would cut it short;
  // the rows measured have empty names. It is 0 when (x, y) itself is not bar.
  int run = 0;
  while (x + run < image.width() && image.pixel(x + run, y) == CellPainter::kValueBar) ++run;
  return run;
}

// The amount of ink of dark text in `rect`, relative to the background
// `bg`: the sum of each pixel's darkening as a share of the background's
// lightness, so that texts on different backgrounds compare.
double Ink(const QImage& image, const QRect& rect, QRgb bg) {
  const int light = qGray(bg);
  double sum = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    // Pixels lighter than the background count as 0 instead of cancelling ink. On white, a black
    // pixel adds 1 to the result and a grey of 128 about 0.5.
    for (int x = rect.left(); x <= rect.right(); ++x) sum += std::max(0, light - qGray(image.pixel(x, y)));
  }
  return sum / light;
}

// How many pixels in `rect` are visibly darker than `bg`. Bold strokes are
// wider, so bold text covers more pixels whatever the rasteriser does with
// the shades of its edges (Wine's draws a 13-pixel bold face hardly darker
// in sum than the regular one, but over many more pixels).
int Coverage(const QImage& image, const QRect& rect, QRgb bg) {
  const int light = qGray(bg);
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    // The margin of 40 leaves out faint edge shades: on white (255) only greys below 215 count.
    for (int x = rect.left(); x <= rect.right(); ++x) count += qGray(image.pixel(x, y)) < light - 40 ? 1 : 0;
  }
  return count;
}

// The darkest pixel in `rect`.
QRgb Darkest(const QImage& image, const QRect& rect) {
  // White is the start value, so an empty or wholly white rectangle gives white.
  QRgb darkest = qRgb(255, 255, 255);
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (qGray(image.pixel(x, y)) < qGray(darkest)) darkest = image.pixel(x, y);
    }
  }
  return darkest;
}

// The offset of the first pixel row and column in `rect` that differ from
// `bg`, or (-1, -1) when none does.
QPoint InkStart(const QImage& image, const QRect& rect, QRgb bg) {
  QPoint start(-1, -1);
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (image.pixel(x, y) == bg) continue;
      // Rows are scanned downwards, so the first hit fixes y for good.
      if (start.y() < 0) start.setY(y - rect.top());
      // x has to be watched through all rows, since a lower row of a glyph may start further left
      // than its top.
      if (start.x() < 0 || x - rect.left() < start.x()) start.setX(x - rect.left());
    }
  }
  return start;
}

}  // namespace

// QtTest runs each private slot as a test, except valueBarLength_data, which supplies the rows for
// valueBarLength.
class CellPainterTest : public QObject {
  Q_OBJECT

 private slots:
  void choosesTheFirstMatchingLook() {
    // The record is of the header kind and Ignore at once. Its value cell is expected to be
    // Default, so the header kind has to be decided before Ignore and must not fall through to it.
    t_sg_item header = Record(et_ignore);
    header.row_type = sgr_header;
    const t_sg_item track = Record(et_track, 50);
    const t_sg_item ignore = Record(et_ignore);
    const t_sg_item button = Record(et_button);
    const t_sg_item bits = Record(et_bits, 50);
    // A 14-bit send type turns a Bits row into one with a bar, while the 14-bit Button below stays
    // without: the width alone does not decide it.
    t_sg_item wideBits = Record(et_bits, 50);
    wideBits.send_type = st_nrpn14;
    t_sg_item wideButton = Record(et_button, 50);
    wideButton.send_type = st_cc14;
    const struct {
      const char* what;
      int col;
      int row;
      const t_sg_item* record;
      int activeRow;
      int currentCol;
      CellLook look;
    } cases[] = {
        {"header kind, name", 2, 3, &header, 1, 0, CellLook::Header},
        {"header kind, type", 0, 3, &header, 3, 0, CellLook::Header},
        {"header kind, value: nothing more", 3, 3, &header, 1, 0, CellLook::Default},
        {"ignore, value of the active row", 3, 3, &ignore, 3, 0, CellLook::Ignore},
        {"ignore, name while the name column is current", 2, 3, &ignore, 1, 2, CellLook::Ignore},
        {"track name", 2, 3, &track, 1, 0, CellLook::ValueBar},
        {"track name, nothing current", 2, 3, &track, 1, -1, CellLook::ValueBar},
        {"track name while the name column is current", 2, 3, &track, 1, 2, CellLook::Default},
        {"button name", 2, 3, &button, 1, 0, CellLook::Default},
        {"7-bit bits name", 2, 3, &bits, 1, 0, CellLook::Default},
        {"14-bit bits name: edited as Track", 2, 3, &wideBits, 1, 0, CellLook::ValueBar},
        {"14-bit bits name while the name column is current", 2, 3, &wideBits, 1, 2, CellLook::Default},
        {"14-bit button name", 2, 3, &wideButton, 1, 0, CellLook::Default},
        {"value of another row", 3, 3, &track, 1, 2, CellLook::BoldValue},
        {"value of the active row", 3, 3, &track, 3, 0, CellLook::Default},
        {"maximum", 5, 3, &button, 1, 0, CellLook::Default},
        {"no record", 3, 3, nullptr, 1, 0, CellLook::Default},
        {"row 0", 3, 0, &button, 1, 0, CellLook::Default},
    };
    for (const auto& c : cases) {
      // The first mismatch ends the test, and c.what says which case it was.
      QVERIFY2(ChooseCellLook(c.col, c.row, c.record, c.activeRow, c.currentCol) == c.look, c.what);
    }
  }

  void sourceStaysInsideTheRecords() {
    // Two records for a grid of three rows and a header: index 2 is the first one past the end
    // although the grid has that row.
    Table t({{"CC"}, {"CC"}, {"CC"}}, SgItems(2));
    const CellPainterSource source = GridSource(t.items, t.activeRow, t.grid);
    QCOMPARE(source.record(1), &t.items[1]);
    QCOMPARE(source.record(2), nullptr);
    QCOMPARE(source.record(-1), nullptr);
    // Changed after the source was made, to show that it looks the row up at each call and keeps
    // no copy.
    t.activeRow = 3;
    QCOMPARE(source.active_row(), 3);
    t.SetCurrent(4, 2);
    QCOMPARE(source.current_col(), 4);
  }

  // The lengths are 2.08 pixels per unit, rounded: 157 gives 326.56, so 327, well past the cell's
  // 213 pixels. Negative values draw nothing.
  void valueBarLength_data() {
    QTest::addColumn<int>("scaled");
    QTest::addColumn<int>("length");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("50") << 50 << 104;
    QTest::newRow("100") << 100 << 208;
    QTest::newRow("157 runs past the cell") << 157 << 327;
    QTest::newRow("-5") << -5 << 0;
  }
  void valueBarLength() {
    QFETCH(int, scaled);
    QFETCH(int, length);
    Table t({{"CC", "1", "", "0", "Track"}}, {t_sg_item{}, Record(et_track, scaled)});
    const QRect cell = t.Cell(col_name, 1);
    QCOMPARE(cell.size(), QSize(213, 20));  // the section less its grid line

    // The cell alone, painted at (10, 10) on a canvas wider than the bar.
    QImage image(600, 40, QImage::Format_RGB32);
    // Magenta makes any pixel the delegate leaves unpainted stand out from both the bar and the
    // cell's base colour.
    image.fill(Qt::magenta);
    QStyleOptionViewItem option;
    option.initFrom(&t.grid);
    option.font = t.grid.font();
    option.rect = QRect(QPoint(10, 10), cell.size());
    // Without State_Selected the cell is filled with the base colour, which the check of pixel
    // (10, 20) expects.
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    QPainter painter(&image);
    t.grid.itemDelegate()->paint(&painter, option, t.grid.Model()->index(0, col_name));
    painter.end();

    // The cell starts at x = 10 and the bar one pixel further in; y = 20 lies halfway down the
    // cell.
    QCOMPARE(BarRun(image, 11, 20), length);
    QCOMPARE(image.pixel(10, 20), t.grid.palette().color(QPalette::Base).rgb());  // the cell is filled
    if (length > 0) {
      int height = 0;
      while (image.pixel(15, 13 + height) == CellPainter::kValueBar) ++height;
      // The cell covers y 10 to 29 and the bar 13 to 26, which leaves three pixels free above and
      // below.
      QCOMPARE(height, 14);
      QVERIFY(image.pixel(15, 12) != CellPainter::kValueBar);
    }
  }

  void barsHideWhileTheNameColumnIsCurrent() {
    Table t({{"CC", "1", "", "0", "Track"}, {"CC", "2", "", "0", "Numeric"}},
            {t_sg_item{}, Record(et_track, 50), Record(et_none)});
    // The current cell moves along row 2 while the bar measured is in row 1: only the current
    // column matters, not its row.
    t.activeRow = 2;
    QVERIFY(t.Show());
    const QRect cell = t.Cell(col_name, 1);
    const int y = cell.top() + 10;

    t.SetCurrent(col_value, 2);
    QCOMPARE(BarRun(t.Body(), cell.left() + 1, y), 104);
    t.SetCurrent(col_name, 2);
    QCOMPARE(BarRun(t.Body(), cell.left() + 1, y), 0);
    // Leaving the name column must bring the bar back.
    t.SetCurrent(col_help, 2);
    QCOMPARE(BarRun(t.Body(), cell.left() + 1, y), 104);
  }

  // The bar of a 14-bit row measures its value against its 14-bit maximum,
  // the Bits rows among them included (they are edited as Track).
  void valueBarsOfFourteenBitRowsSpanTheirWholeRange() {
    const std::vector<TableGrid::Row> rows = {
        {"NRPN14", "$0768", "", "8192", "Track", "16383"}, {"CC14", "7", "", "16383", "Bits", "16383"},
        {"RPN14", "$0000", "", "127", "Track", "16383"},   {"CC", "7", "", "127", "Bits", "127"},
        {"NRPN14", "$0001", "", "4096", "Bits", "16383"},
    };
    // One row more for the header, whose cells stay empty here because only the records are taken
    // from this grid.
    TableGrid cells(static_cast<int>(rows.size()) + 1);
    for (size_t r = 0; r < rows.size(); ++r) cells.RowCells(static_cast<int>(r) + 1) = rows[r];
    SgItems items;
    // The scaled values come from the cells' texts here, not from Record(), so the scaling itself
    // is under test too.
    RebuildRecords(cells, items);
    Table t(rows, items);
    t.activeRow = 1;
    QVERIFY(t.Show());
    t.SetCurrent(col_value, 1);
    const QImage body = t.Body();
    // 8192 of 16383 is 50 percent, so 104 pixels; the full value gives 208; 127 of 16383 is below
    // one percent and counts as 0; the 7-bit Bits row has no bar; 4096 is 25 percent, so 52.
    const int lengths[] = {104, 208, 0, 0, 52};
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
      const QRect cell = t.Cell(col_name, r);
      QCOMPARE(BarRun(body, cell.left() + 1, cell.top() + 10), lengths[r - 1]);
    }
  }

  void ignoreRowsAreGreyAndOnePixelHigher() {
    const TableGrid::Row ignored{"Hl1", "Hl1", "Hl1", "Hl1", "Hl1", "Hl1", "Hl1"};
    Table t({ignored, {"CC", "1", "Hl1", "", "Numeric", "", "Hl1"}},
            {t_sg_item{}, Record(et_ignore), Record(et_none)});
    t.activeRow = 1;
    QVERIFY(t.Show());
    t.SetCurrent(col_value, 1);
    const QImage body = t.Body();
    const QRgb window = t.grid.palette().color(QPalette::Base).rgb();

    for (int c = 0; c < TableGrid::kColCount; ++c) {
      // The value cell is the current one and has the selection colour behind it; it is checked
      // separately below.
      if (c == col_value) continue;
      const QRgb darkest = Darkest(body, t.Cell(c, 1));
      // Grey text alone: the default black text is erased.
      QVERIFY2(qGray(darkest) >= 120 && qGray(darkest) <= 150, qPrintable(QString::number(c)));
      // Red and blue nearly equal: a neutral grey, not a tinted colour.
      QVERIFY2(qAbs(qRed(darkest) - qBlue(darkest)) <= 8, qPrintable(QString::number(c)));
    }
    const QPoint ignoredStart = InkStart(body, t.Cell(col_help, 1), window);
    const QPoint normalStart = InkStart(body, t.Cell(col_help, 2), window);
    // Guards the next comparison: the normal text must exist (y is not -1) and have a pixel of
    // room above it.
    QVERIFY(normalStart.y() > 0);
    QCOMPARE(ignoredStart.y(), normalStart.y() - 1);
    QCOMPARE(ignoredStart.x(), normalStart.x());

    // The current cell keeps the selection colour behind the grey text.
    const QRect current = t.Cell(col_value, 1);
    const QRgb highlight = t.grid.palette().color(QPalette::Highlight).rgb();
    // Sampled in the top right corner, which the short text does not reach.
    QCOMPARE(body.pixel(current.right() - 1, current.top() + 1), highlight);
    QVERIFY(InkStart(body, current, highlight).y() >= 0);
  }

  void valuesAreBoldExceptOnTheActiveRow() {
    const TableGrid::Row row{"CC", "1", "", "100", "Button", "127"};
    // Row 4 has no record yet and keeps the default look.
    Table t({row, row, row, row}, {t_sg_item{}, Record(et_button), Record(et_button), Record(et_button)});
    t.activeRow = 2;
    QVERIFY(t.Show());
    // Keeps the selection colour out of the value column, so that the window colour is the right
    // background for all four cells.
    t.SetCurrent(col_send_type, 2);
    const QImage body = t.Body();
    const QRgb window = t.grid.palette().color(QPalette::Base).rgb();
    // The active row's value is the regular-weight reference for the other three rows, which hold
    // the same text.
    const double regular = Ink(body, t.Cell(col_value, 2), window);
    const int regularCoverage = Coverage(body, t.Cell(col_value, 2), window);
    // A blank reference would make the comparisons below meaningless.
    QVERIFY(regular > 0);

    QVERIFY(Coverage(body, t.Cell(col_value, 1), window) > 1.15 * regularCoverage);
    QVERIFY(Coverage(body, t.Cell(col_value, 3), window) > 1.15 * regularCoverage);
    QVERIFY(qGray(Darkest(body, t.Cell(col_value, 1))) <= 40);
    // The row without a record must match the regular text within 5 percent.
    QVERIFY(qAbs(Ink(body, t.Cell(col_value, 4), window) - regular) < 0.05 * regular);
  }

  void headerIsBoldBlackAndFlat() {
    Table t({{"CC", "1", "Name", "0", "Numeric"}}, {t_sg_item{}, Record(et_none)});
    StyleHeader(&t.grid);
    // Fetched after StyleHeader, so that the pointer is to the header which that call leaves on
    // the grid.
    QHeaderView* header = t.grid.horizontalHeader();
    QVERIFY(qobject_cast<GridHeader*>(header));
    t.activeRow = 1;
    QVERIFY(t.Show());
    t.SetCurrent(col_send_type, 1);

    // The grid keeps its header's shape, also after a load.
    for (int load = 0; load < 2; ++load) {
      // The second pass loads the grid's own contents again, and the sizes must survive that.
      if (load) t.grid.Model()->ReplaceGrid(t.grid.Model()->Grid());
      QCOMPARE(header->height(), StringGrid::kRowHeight + 1);
      QCOMPARE(header->sectionSize(col_name), StringGrid::kColWidths[col_name] + 1);
      QCOMPARE(header->sectionViewportPosition(col_name), t.Cell(col_name, 1).left());
    }

    const QImage top = header->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Without the grid line that the section sizes include, hence no + 1 here.
    const QRect headerCell(header->sectionViewportPosition(col_name), 0, StringGrid::kColWidths[col_name],
                           StringGrid::kRowHeight);
    const QRgb face = top.pixel(headerCell.right() - 1, 1);
    // One colour from top to bottom beside the text means no gradient and no bevelled edge.
    for (int y = 0; y <= headerCell.bottom(); ++y) QCOMPARE(top.pixel(headerCell.right() - 1, y), face);

    const QImage body = t.Body();
    const QRect bodyCell = t.Cell(col_name, 1);
    const QRgb window = t.grid.palette().color(QPalette::Base).rgb();
    // Placed like the body's text (bold glyphs may start a pixel off).
    const QPoint headerStart = InkStart(top, headerCell, face);
    const QPoint bodyStart = InkStart(body, bodyCell, window);
    QVERIFY(bodyStart.y() > 0);
    QVERIFY(qAbs(headerStart.x() - bodyStart.x()) <= 1 && qAbs(headerStart.y() - bodyStart.y()) <= 1);
    QVERIFY(qGray(Darkest(top, headerCell)) <= 40);
    // Both cells show the same word, and Ink is relative to each background, so the ratio reflects
    // the weight of the strokes.
    QVERIFY(Ink(top, headerCell, face) > 1.15 * Ink(body, bodyCell, window));
  }
};

// The moc output is included after the class because Q_OBJECT is used in a source file, not in a
// header.
QTEST_MAIN(CellPainterTest)
#include "cell_painter_test.moc"
