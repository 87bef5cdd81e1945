// Draws the program's icons and bitmap into ../icons and ../bitmaps.
// Rebuild after a change:
//   g++ -std=c++20 -fPIC draw.cpp $(pkg-config --cflags --libs Qt6Widgets) -o /tmp/draw &&
//   QT_QPA_PLATFORM=offscreen /tmp/draw <resources folder>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

using Draw = std::function<void(QPainter&)>;  // draws on a 64 x 64 canvas

static QString gOut;

static void save(int id, const Draw& draw, std::initializer_list<int> sizes) {
  for (int size : sizes) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    draw(p);
    p.end();
    img.save(QStringLiteral("%1/icons/%2-%3.png").arg(gOut).arg(id).arg(size));
  }
}

static QPen pen(QColor c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

static void folder(QPainter& p, bool open) {
  QColor dark(176, 124, 20), mid(236, 184, 52), light(255, 222, 118);
  p.setPen(pen(dark, 2));
  QPainterPath back;
  back.moveTo(6, 16);
  back.lineTo(24, 16);
  back.lineTo(29, 21);
  back.lineTo(58, 21);
  back.lineTo(58, 52);
  back.lineTo(6, 52);
  back.closeSubpath();
  p.setBrush(mid);
  p.drawPath(back);
  if (open) {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(12, 24, 40, 20));
    QPainterPath front;
    front.moveTo(6, 52);
    front.lineTo(14, 30);
    front.lineTo(62, 30);
    front.lineTo(56, 52);
    front.closeSubpath();
    QLinearGradient g(0, 30, 0, 52);
    g.setColorAt(0, light);
    g.setColorAt(1, mid);
    p.setBrush(g);
    p.drawPath(front);
  } else {
    QLinearGradient g(0, 25, 0, 52);
    g.setColorAt(0, light);
    g.setColorAt(1, mid);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(6, 25, 52, 27), 2, 2);
  }
}

static void driveBody(QPainter& p, QColor top, QColor bottom) {
  QLinearGradient g(0, 22, 0, 48);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setPen(pen(QColor(70, 70, 80), 2));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(4, 22, 56, 24), 4, 4);
}

static void led(QPainter& p, double x, double y, QColor c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(x, y), 3, 3);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gOut = argc > 1 ? argv[1] : "..";

  // 100: the installer: a box of the program with a green arrow going in.
  save(100, [](QPainter& p) {
    QLinearGradient g(0, 24, 0, 60);
    g.setColorAt(0, QColor(90, 140, 220));
    g.setColorAt(1, QColor(30, 70, 150));
    p.setPen(pen(QColor(20, 40, 90), 2));
    p.setBrush(g);
    QPainterPath box;
    box.moveTo(8, 28);
    box.lineTo(32, 36);
    box.lineTo(56, 28);
    box.lineTo(56, 54);
    box.lineTo(32, 62);
    box.lineTo(8, 54);
    box.closeSubpath();
    p.drawPath(box);
    p.drawLine(QPointF(32, 36), QPointF(32, 62));
    p.setPen(Qt::white);
    QFont f("Liberation Sans", 9, QFont::Bold);
    p.setFont(f);
    p.drawText(QRectF(8, 40, 24, 14), Qt::AlignCenter, "TAV");
    QPainterPath arrow;
    arrow.moveTo(26, 2);
    arrow.lineTo(38, 2);
    arrow.lineTo(38, 16);
    arrow.lineTo(46, 16);
    arrow.lineTo(32, 32);
    arrow.lineTo(18, 16);
    arrow.lineTo(26, 16);
    arrow.closeSubpath();
    p.setPen(pen(QColor(20, 100, 20), 2));
    p.setBrush(QColor(60, 190, 60));
    p.drawPath(arrow);
  }, {16, 32, 48});

  // 101: a green round badge with two white circular arrows.
  save(101, [](QPainter& p) {
    QRadialGradient g(QPointF(26, 24), 34);
    g.setColorAt(0, QColor(120, 220, 110));
    g.setColorAt(1, QColor(20, 130, 40));
    p.setPen(pen(QColor(10, 90, 25), 2));
    p.setBrush(g);
    p.drawEllipse(QPointF(32, 32), 29, 29);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(Qt::white, 5));
    QRectF r(16, 16, 32, 32);
    p.drawArc(r, 30 * 16, 130 * 16);
    p.drawArc(r, 210 * 16, 130 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    auto head = [&](double ang, double dir) {
      double a = ang * M_PI / 180;
      QPointF c(32 + 16 * std::cos(a), 32 - 16 * std::sin(a));
      QPointF t(-std::sin(a) * dir, -std::cos(a) * dir);  // along the arc
      QPointF n(std::cos(a), -std::sin(a));
      QPolygonF tri;
      tri << c + t * 8 << c + n * 7 << c - n * 7;
      p.drawPolygon(tri);
    };
    head(160, -1);
    head(340, -1);
  }, {16, 32});

  // 102: a yellow light bulb.
  save(102, [](QPainter& p) {
    QRadialGradient g(QPointF(27, 20), 26);
    g.setColorAt(0, QColor(255, 255, 210));
    g.setColorAt(0.5, QColor(255, 230, 60));
    g.setColorAt(1, QColor(225, 170, 0));
    p.setPen(pen(QColor(150, 110, 0), 2));
    p.setBrush(g);
    QPainterPath bulb;
    bulb.addEllipse(QPointF(32, 24), 19, 19);
    QPainterPath neck;
    neck.moveTo(22, 36);
    neck.lineTo(42, 36);
    neck.lineTo(40, 46);
    neck.lineTo(24, 46);
    neck.closeSubpath();
    p.drawPath(bulb.united(neck));
    p.setPen(pen(QColor(170, 120, 0), 2));
    p.drawLine(QPointF(27, 38), QPointF(30, 26));
    p.drawLine(QPointF(37, 38), QPointF(34, 26));
    p.setPen(pen(QColor(80, 80, 90), 1.5));
    p.setBrush(QColor(170, 170, 180));
    p.drawRoundedRect(QRectF(23, 46, 18, 10), 2, 2);
    p.drawLine(QPointF(23, 51), QPointF(41, 51));
    p.setBrush(QColor(90, 90, 100));
    p.drawRoundedRect(QRectF(28, 56, 8, 5), 2, 2);
  }, {16, 32});

  // 103: a yellow warning diamond with a black exclamation mark.
  save(103, [](QPainter& p) {
    QPolygonF d;
    d << QPointF(32, 2) << QPointF(62, 32) << QPointF(32, 62) << QPointF(2, 32);
    QLinearGradient g(0, 2, 0, 62);
    g.setColorAt(0, QColor(255, 236, 90));
    g.setColorAt(1, QColor(240, 190, 0));
    p.setPen(pen(Qt::black, 3));
    p.setBrush(g);
    p.drawPolygon(d);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPolygonF bar;
    bar << QPointF(28, 14) << QPointF(36, 14) << QPointF(34, 39) << QPointF(30, 39);
    p.drawPolygon(bar);
    p.drawEllipse(QPointF(32, 47), 4.5, 4.5);
  }, {16, 32});

  // 104: an entry box: a field with a text cursor and a pencil.
  save(104, [](QPainter& p) {
    p.setPen(pen(QColor(60, 60, 70), 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 20, 50, 24));
    p.setPen(pen(QColor(40, 60, 160), 3));
    for (double x : {9.0, 17.0, 25.0}) p.drawLine(QPointF(x, 38), QPointF(x + 5, 26));
    p.setPen(pen(Qt::black, 2));
    p.drawLine(QPointF(34, 25), QPointF(34, 39));
    p.save();
    p.translate(50, 30);
    p.rotate(-45);
    p.setPen(pen(QColor(120, 70, 10), 1.5));
    p.setBrush(QColor(250, 190, 40));
    p.drawRect(QRectF(-4, -22, 8, 26));
    p.setBrush(QColor(240, 200, 160));
    QPolygonF tip;
    tip << QPointF(-4, 4) << QPointF(4, 4) << QPointF(0, 12);
    p.drawPolygon(tip);
    p.setBrush(QColor(230, 110, 120));
    p.drawRect(QRectF(-4, -28, 8, 6));
    p.restore();
  }, {16, 32});

  // 2101: a floppy disk (removable drive).
  save(2101, [](QPainter& p) {
    p.setPen(pen(QColor(20, 30, 60), 2));
    p.setBrush(QColor(50, 80, 160));
    QPainterPath body;
    body.moveTo(6, 6);
    body.lineTo(52, 6);
    body.lineTo(58, 12);
    body.lineTo(58, 58);
    body.lineTo(6, 58);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(QColor(190, 195, 205));
    p.drawRect(QRectF(18, 6, 26, 18));
    p.setBrush(QColor(50, 80, 160));
    p.drawRect(QRectF(34, 9, 6, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(12, 32, 40, 26));
    p.setPen(pen(QColor(120, 130, 150), 1.5));
    for (double y : {40.0, 46.0, 52.0}) p.drawLine(QPointF(16, y), QPointF(48, y));
  }, {16, 32, 48});

  // 2102: a hard disk (fixed drive).
  save(2102, [](QPainter& p) {
    driveBody(p, QColor(215, 215, 222), QColor(140, 140, 150));
    p.setPen(pen(QColor(90, 90, 100), 1.5));
    for (double x = 10; x < 40; x += 5) p.drawLine(QPointF(x, 28), QPointF(x, 40));
    led(p, 50, 38, QColor(40, 200, 60));
  }, {16, 32, 48});

  // 2103: a disk on a network cable.
  save(2103, [](QPainter& p) {
    p.setPen(pen(QColor(60, 60, 70), 3));
    p.drawLine(QPointF(32, 40), QPointF(32, 54));
    p.drawLine(QPointF(8, 58), QPointF(56, 58));
    p.setBrush(QColor(70, 110, 190));
    p.setPen(pen(QColor(30, 50, 100), 1.5));
    p.drawRect(QRectF(26, 52, 12, 10));
    p.save();
    p.translate(0, -14);
    driveBody(p, QColor(215, 215, 222), QColor(140, 140, 150));
    led(p, 50, 38, QColor(40, 200, 60));
    p.restore();
  }, {16, 32, 48});

  // 2104: a compact disc in a drive.
  save(2104, [](QPainter& p) {
    p.save();
    p.translate(0, 12);
    driveBody(p, QColor(220, 220, 226), QColor(150, 150, 160));
    p.setPen(pen(QColor(90, 90, 100), 1.5));
    p.drawLine(QPointF(10, 34), QPointF(42, 34));
    led(p, 50, 34, QColor(240, 160, 0));
    p.restore();
    QRadialGradient g(QPointF(32, 22), 20);
    g.setColorAt(0, QColor(250, 250, 255));
    g.setColorAt(0.5, QColor(180, 220, 255));
    g.setColorAt(0.8, QColor(230, 190, 250));
    g.setColorAt(1, QColor(200, 200, 210));
    p.setPen(pen(QColor(100, 100, 120), 1.5));
    p.setBrush(g);
    p.drawEllipse(QPointF(32, 22), 19, 19);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 22), 4, 4);
  }, {16, 32, 48});

  save(2105, [](QPainter& p) { folder(p, false); }, {16, 32, 48});
  save(2106, [](QPainter& p) { folder(p, true); }, {16, 32, 48});

  // 2107: a magnifying glass.
  save(2107, [](QPainter& p) {
    p.setPen(pen(QColor(90, 60, 30), 9));
    p.drawLine(QPointF(38, 38), QPointF(58, 58));
    QRadialGradient g(QPointF(20, 20), 24);
    g.setColorAt(0, QColor(255, 255, 255, 230));
    g.setColorAt(1, QColor(150, 200, 240, 200));
    p.setPen(pen(QColor(60, 60, 70), 5));
    p.setBrush(g);
    p.drawEllipse(QPointF(26, 26), 19, 19);
  }, {16, 32});

  // 200: the main window's picture, 292 x 105.
  {
    QImage img(292, 105, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bg(0, 0, 292, 105);
    bg.setColorAt(0, QColor(24, 58, 120));
    bg.setColorAt(1, QColor(70, 130, 200));
    p.fillRect(img.rect(), bg);
    // a ledger sheet in the background
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    for (int y = 12; y < 105; y += 12) p.drawLine(150, y, 292, y);
    for (int x = 180; x < 292; x += 36) p.drawLine(x, 0, x, 105);
    // rising columns
    const int heights[] = {22, 34, 30, 48, 58, 72};
    for (int i = 0; i < 6; ++i) {
      QRectF r(196 + i * 15, 96 - heights[i], 11, heights[i]);
      QLinearGradient cg(r.topLeft(), r.bottomLeft());
      cg.setColorAt(0, QColor(255, 214, 90));
      cg.setColorAt(1, QColor(230, 150, 20));
      p.setPen(Qt::NoPen);
      p.setBrush(cg);
      p.drawRect(r);
    }
    p.setPen(QPen(QColor(120, 230, 120), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF line;
    for (int i = 0; i < 6; ++i) line << QPointF(201 + i * 15, 90 - heights[i] - 6);
    p.drawPolyline(line);
    p.setPen(Qt::white);
    QFont big("Liberation Serif", 40, QFont::Bold);
    p.setFont(big);
    p.drawText(QRectF(14, 4, 160, 60), Qt::AlignLeft | Qt::AlignVCenter, "TAV");
    QFont small("Liberation Sans", 10);
    p.setFont(small);
    p.drawText(QRectF(16, 60, 170, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("program księgowy"));
    QFont tiny("Liberation Sans", 7, QFont::Bold);
    p.setFont(tiny);
    p.setPen(QColor(255, 214, 90));
    p.drawText(QRectF(16, 80, 170, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("INSTALACJA I AKTUALIZACJA"));
    p.end();
    img.save(gOut + "/bitmaps/200.png");
  }
  std::printf("done\n");
  return 0;
}
