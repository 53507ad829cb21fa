// TLauterbach_UDP: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TLauterbach_UDP : public QWidget {
 public:
  explicit TLauterbach_UDP(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TLauterbach_UDP"); }
};
