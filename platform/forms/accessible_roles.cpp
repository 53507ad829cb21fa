#include "platform/forms/accessible_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>

namespace zdb::platform {

namespace {

constexpr const char* caption_property = "zdb_caption_label";

QLabel* caption_of(const QLabel* value) {
  return qobject_cast<QLabel*>(value->property(caption_property).value<QObject*>());
}

class paired_value_accessible final : public QAccessibleWidget {
 public:
  explicit paired_value_accessible(QLabel* value) : QAccessibleWidget(value, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    auto* value = static_cast<QLabel*>(widget());
    if (t == QAccessible::Name) {
      const QLabel* caption = caption_of(value);
      const QString own = value->text().trimmed();
      if (!caption) return own;
      return own.isEmpty() ? caption->text() : caption->text() + " " + own;
    }
    if (t == QAccessible::Value) return value->text();
    return QAccessibleWidget::text(t);
  }
  // The "labelled by" relation comes from the caption being the value's buddy.
};

// A window is named by its caption; one without a caption yet by the name the form gave it.
class window_accessible final : public QAccessibleWidget {
 public:
  window_accessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const QString title = widget()->windowTitle().trimmed();
    return title.isEmpty() ? widget()->accessibleName() : title;
  }
};

// Our forms and plain widgets and dialogs; Qt's own windows (popups, message boxes) keep Qt's roles.
bool our_class(const QObject* o) {
  const QLatin1String name(o->metaObject()->className());
  return !name.startsWith(QLatin1Char('Q')) || name == QLatin1String("QWidget") || name == QLatin1String("QDialog");
}

QAccessibleInterface* roles_factory(const QString& class_name, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Only for the object's own class, so that every other factory still answers for its base classes.
  if (!widget || class_name != QLatin1String(object->metaObject()->className())) return nullptr;
  if (auto* label = qobject_cast<QLabel*>(widget); label && caption_of(label))
    return new paired_value_accessible(label);
  if (!widget->isWindow() || !our_class(object)) return nullptr;
  if (qobject_cast<QMainWindow*>(widget) || qobject_cast<QMenu*>(widget)) return nullptr;  // Qt's roles
  return new window_accessible(widget, qobject_cast<QDialog*>(widget) ? QAccessible::Dialog : QAccessible::Window);
}

}  // namespace

void install_accessible_roles() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(roles_factory);
}

void pair_labels(QLabel* caption, value_label* value) {
  value->setProperty(caption_property, QVariant::fromValue<QObject*>(caption));
  caption->setBuddy(value);
}

}  // namespace zdb::platform
