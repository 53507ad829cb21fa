#include "tests/common/test_wiring.h"
#include "core_test_support.h"

#include "shell/forms/response_list_model.h"

#include <QCoreApplication>

using namespace zdb;
using namespace zdb::shell;

namespace {

class GuiResponseList : public test::TextLayerTest {};

TEST_F(GuiResponseList, BurstOfLinesIsOneUpdate) {
  ResponseListModel model(output_state.output);
  command_output.install(model);
  int inserted = 0, shown = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
  QObject::connect(&model, &ResponseListModel::newest_line_shown, [&] { ++shown; });
  for (int i = 0; i < 100; ++i) status_writeln("line " + std::to_string(i));
  EXPECT_EQ(model.rowCount(), 0); // nothing until the event loop turns
  QCoreApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 100);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(model.data(model.index(99), Qt::DisplayRole).toString(), "line 99");
}

TEST_F(GuiResponseList, EchoMarkerAndOverflow) {
  ResponseListModel model(output_state.output);
  command_output.install(model);
  status_writeln(std::string(">\x01go"));
  model.sync();
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), ">go");
  EXPECT_TRUE(model.data(model.index(0), ResponseListModel::EchoRole).toBool());
  int reset = 0, changed = 0, removed = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++reset; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
  for (int i = 0; i < 2500; ++i) status_writeln(std::to_string(i));
  model.sync();
  EXPECT_EQ(model.rowCount(), 2000);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "500");
  EXPECT_EQ(reset, 1); // more lines left than were shown: start over
  for (int i = 0; i < 10; ++i) status_writeln("more");
  model.sync();
  EXPECT_EQ(model.rowCount(), 2000);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "510");
  EXPECT_EQ(removed, 1); // the lines that scrolled out leave from the top in one step
  EXPECT_EQ(reset, 1);
  output_state.output.clear();
  status_writeln("fresh");
  model.sync();
  EXPECT_EQ(reset, 2);
  EXPECT_EQ(model.rowCount(), 1);
  status_write("a");
  model.sync();
  status_write("b");
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
  model.sync();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), "ab");
  zdb::shell::command_output.install(zdb::test::no_window());
}

}  // namespace
