// Taskupdate_bdmtetherbox1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Taskupdate_bdmtetherbox1 : public QWidget {
 public:
  explicit Taskupdate_bdmtetherbox1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Taskupdate_bdmtetherbox1"); }
};
