// The symbol lists: the command a row gives by kind and variables window, the header and empty grid,
// and the form's add button and double click.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTableView>

#include "common/command_capture.h"
#include "shell/shell_fixture.h"
#include "windows/forms/Tgui_list_all_functions_form.h"
#include "windows/forms/Tgui_list_global_symbols_form.h"
#include "windows/symbol_list.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

// Row 0 stays the header, so the grid gets one row more than the data and each data row lands one
// lower.
void fill(uint8_t kind, std::vector<std::array<std::string, 4>> rows) {
  auto& t = symbol_list(kind).table;
  clear_symbol_grid(t);
  t.set_row_count(int(rows.size()) + 1);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 4; ++c) t.set_cell(c, int(r) + 1, rows[r][size_t(c)]);
}

struct SymbolListTest : ShellTest {
  std::vector<std::string> issued;
  void SetUp() override {
    ShellTest::SetUp();
    reset_symbol_lists();
    capture.install();
  }
  // Only VAR, VAR2 and showcode lines are recorded, trimmed of blanks. The returned flag tells the
  // capture which lines it took.
  test::command_capture capture{[this](const shell::command_line& line) {
    using code = shell::command_code;
    const bool watched = line.code() == code::var || line.code() == code::var2 || line.code() == code::showcode;
    if (watched) issued.push_back(shell::trim_blanks(line.raw()));
    return watched;
  }};
  void TearDown() override {
    reset_symbol_lists();
    ShellTest::TearDown();
  }
};

TEST_F(SymbolListTest, RowsGiveVarVar2OrShowcodeAndBlankOrForgedCellsGiveNothing) {
  // The window number picks VAR or VAR2. Function rows give showcode with the address column
  // instead. The name is trimmed. A blank name, a blank function address, or a name holding a
  // newline gives no command.
  const struct {
    uint8_t kind, window;
    std::array<std::string, 4> row;
    std::string command;
  } cases[] = {
      {debuginfo::list_all, 1, {"counter", "40000010", "Global", "int"}, "VAR counter"},
      {debuginfo::list_globals, 2, {" total ", "40000020", "", ""}, "VAR2 total"},
      {debuginfo::list_locals, 1, {"i", "", "main", ""}, "VAR i"},
      {debuginfo::list_registers, 2, {"r", "R31", "", ""}, "VAR2 r"},
      {debuginfo::list_functions, 1, {"main", "00010004", "", ""}, "showcode 00010004"},
      {debuginfo::list_functions, 1, {"main", "  ", "", ""}, ""},
      {debuginfo::list_all, 1, {"   ", "40000010", "", ""}, ""},
      {debuginfo::list_all, 1, {"x\nGO", "", "", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row[0]);
    fill(c.kind, {c.row});
    symbol_list(c.kind).variables_window = c.window;
    EXPECT_EQ(symbol_list_command(c.kind, 1), c.command);
    EXPECT_EQ(symbol_list_command(c.kind, 0), "");  // the header row
    EXPECT_EQ(symbol_list_command(c.kind, 2), "");  // past the last row
  }
  // Both lists still hold the last refused rows from the loop, so choosing them must issue
  // nothing.
  symbol_list_choose(debuginfo::list_all, 1);  // the forged name
  symbol_list_choose(debuginfo::list_functions, 1);
  EXPECT_TRUE(issued.empty());
}

TEST_F(SymbolListTest, AnEmptyStoreShowsTheHeaderAndOneEmptyRowAndNothingOpensWithoutDebugInformation) {
  // With nothing stored, the globals list holds the header and one empty row, and that row gives
  // no command.
  fill_symbol_list(debuginfo::list_globals);
  const auto& t = symbol_list(debuginfo::list_globals).table;
  ASSERT_EQ(t.row_count(), 2);
  EXPECT_EQ(t.cell(0, 0), "Name");
  EXPECT_EQ(t.cell(3, 0), "Description");
  EXPECT_EQ(symbol_list_command(debuginfo::list_globals, 1), "");
  struct View : symbol_list_view {
    int shows = 0;
    void table_changed() override {}
    void show_modal() override { ++shows; }
  } view;
  symbol_list(debuginfo::list_all).view = &view;
  // Nothing is shown without debug information, yet the requested window number is still stored.
  show_symbol_list(debuginfo::list_all, 2);
  EXPECT_EQ(view.shows, 0);
  EXPECT_EQ(symbol_list(debuginfo::list_all).variables_window, 2);
  symbol_list(debuginfo::list_all).view = nullptr;
}

struct GuiSymbolList : SymbolListTest {};

TEST_F(GuiSymbolList, AddAndDoubleClickIssueTheSelectedRowsCommand) {
  Tgui_list_global_symbols_form form;
  EXPECT_EQ(form.windowTitle(), "List Global Variables");
  EXPECT_EQ(form.addVar->text(), "&Add to Variables Window");
  fill(debuginfo::list_globals, {{"a", "1", "", ""}, {"b", "2", "", ""}});
  symbol_list(debuginfo::list_globals).variables_window = 2;
  form.table_changed();
  // The model holds only the data rows, with the header as its header data, so model row 1 is b.
  ASSERT_EQ(form.StringGrid1->model()->rowCount(), 2);
  EXPECT_EQ(form.StringGrid1->model()->headerData(0, Qt::Horizontal).toString(), "Name");
  form.StringGrid1->setCurrentIndex(form.StringGrid1->model()->index(1, 3));
  // The add button uses the current row whatever column is selected. The double click uses the row
  // of the clicked cell.
  form.addVarClick();
  form.StringGrid1DblClick(form.StringGrid1->model()->index(1, 2));
  EXPECT_EQ(issued, (std::vector<std::string>{"VAR2 b", "VAR2 b"}));
  Tgui_list_all_functions_form functions;
  EXPECT_EQ(functions.addVar->text(), "&Show function");

  // Shown, the columns take their shares of the grid's width (Name 30 %).
  form.show();
  // Processing events lets the layout give the viewport its width before the shares are checked.
  QCoreApplication::processEvents();
  const int w = form.StringGrid1->viewport()->width();
  EXPECT_GT(w, 300);
  EXPECT_EQ(form.StringGrid1->columnWidth(0), int(w * 0.3));
}

}  // namespace
}  // namespace zdb::test
