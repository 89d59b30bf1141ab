// The drawing surface of a page whose pictures are painted rather than shown
// by their controls: a widget under all of the page's controls, as large as
// the page (also when its layout resizes it), that lets the mouse through and
// hands every paint to its page.
#pragma once

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <functional>

namespace veltr {

class PageCanvas final : public QWidget {
 public:
  // Covers |form| (the page's dialog layout) beneath its controls; |paint|
  // runs at every paint.
  PageCanvas(QWidget* form, std::function<void(QPainter&)> paint)
      : QWidget(form), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(form->rect());
    form->installEventFilter(this);
    lower();
    show();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == parentWidget())
      setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paint_(painter);
  }

 private:
  std::function<void(QPainter&)> paint_;
};

}  // namespace veltr
