#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "debuginfo/forms/TGuiMap.h"
#include "debuginfo/map_viewer.h"
#include "symbol_fixture.h"

namespace zdb::debuginfo::test {
namespace {

TEST(MapViewerModel, CommandsByTargetWindow) {
  map_viewer_model m;
  m.add_line("Counter", "Counter  line");
  m.add_line("counter", "counter  line");
  EXPECT_EQ(m.add_command(1), "VAR2 counter");  // no window asked yet: window 2
  m.target_window = 1;
  EXPECT_EQ(m.add_command(0), "VAR Counter");
  EXPECT_EQ(m.add_command(-1), "");  // no line selected: nothing to send
  EXPECT_EQ(m.add_command(2), "");
}

class GuiMapTest : public SymbolTest {};

TEST_F(GuiMapTest, GuiMapListsSymbolsAndSendsTheChosenName) {
  load("app_o0.elf");
  std::vector<std::string> sent;
  MapViewer* before = &map_viewer();
  {
    TGuiMap form;
    EXPECT_EQ(&map_viewer(), static_cast<MapViewer*>(&form));
    form.run_command = [&](const std::string& t) { sent.push_back(t); };
    EXPECT_EQ(form.windowTitle(), "List Variables");
    list_symbols_to_viewer();
    EXPECT_TRUE(form.isVisible());
    ASSERT_GT(form.symbol_listbox->count(), 10);
    EXPECT_EQ(form.symbol_listbox->count(), static_cast<int>(form.model.names.size()));
    form.BitBtn3->click();  // nothing selected
    EXPECT_TRUE(sent.empty());
    form.symbol_listbox->setCurrentRow(3);
    form.BitBtn3->click();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "VAR2 " + form.model.names[3]);
    EXPECT_EQ(form.symbol_listbox->item(3)->text().toStdString().rfind(form.model.names[3], 0), 0u);
    form.BitBtn1->click();
    EXPECT_FALSE(form.isVisible());
  }
  EXPECT_EQ(&map_viewer(), before);  // the form put back what stood before it
}

}  // namespace
}  // namespace zdb::debuginfo::test
