#include "windows/forms/TAboutBox.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/version.h"

TAboutBox::TAboutBox(QWidget* parent, bool programmer) : QDialog(parent) {
  setObjectName("TAboutBox");
  const QString product = programmer ? "CFLSHPPCZ Programmer" : "ZDBPPCNEXUS Debugger";
  setWindowTitle("About " + product);
  QFont big = font();
  big.setPointSize(big.pointSize() + 8);
  big.setBold(true);
  ProductName = new QLabel(product, this);
  ProductName->setObjectName("ProductName");
  ProductName->setFont(big);
  ProductShadow = new QLabel(product, this);  // a grey copy under the name gives it a shadow
  ProductShadow->setObjectName("ProductShadow");
  ProductShadow->setFont(big);
  ProductShadow->setStyleSheet("color: grey");
  ProductShadow->hide();
  Version = new QLabel(zdb::platform::version_text, this);
  Version->setObjectName("Version");
  OSLabel = new QLabel("For Linux", this);
  OSLabel->setObjectName("OSLabel");
  OSLabel->setAlignment(Qt::AlignRight);
  auto* ok = new QPushButton("OK", this);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ProductName);
  layout->addWidget(Version);
  layout->addWidget(OSLabel);
  layout->addWidget(ok, 0, Qt::AlignRight);
}
