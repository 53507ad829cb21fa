// TAboutBox: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TAboutBox : public QWidget {
 public:
  explicit TAboutBox(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TAboutBox"); }
};
