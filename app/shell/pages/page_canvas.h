// The drawing surface of a page whose pictures are painted rather than shown
// by their controls: a widget under all of the page's controls, as large as
// the page, that lets the mouse through and hands every paint to its page.
#pragma once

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
    lower();
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paint_(painter);
  }

 private:
  std::function<void(QPainter&)> paint_;
};

}  // namespace veltr
