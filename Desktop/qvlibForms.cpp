/*
 * Places a form centred on the mouse pointer and keeps it inside the monitor under that pointer.
 * FormPlaceAtMouse does the arithmetic on plain integers, one axis at a time through KeepInside.
 * PositionFormAtMouse collects the cursor, screen and frame sizes from Qt and moves the widget.
 */
#include "qvlibForms.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
constexpr int cMargin = 50;

int KeepInside(int Pos, int Size, int MonitorStart, int MonitorSize) {
    // The far edge is pulled in first: with Start 0, Size 1920 and a 300-wide form at 1800, Pos
    // becomes 1920 - 300 - 50 = 1570. The near-edge test then wins for a form too wide to fit.
    if (Pos + Size > MonitorStart + MonitorSize - cMargin) Pos = MonitorStart + MonitorSize - Size - cMargin;
    if (Pos < MonitorStart + cMargin) Pos = MonitorStart + cMargin;
    return Pos;
}
}  // namespace

TFormPlace FormPlaceAtMouse(int MouseX, int MouseY, int FormWidth, int FormHeight, int MonitorLeft,
                            int MonitorTop, int MonitorWidth, int MonitorHeight) {
    return {KeepInside(MouseX - FormWidth / 2, FormWidth, MonitorLeft, MonitorWidth),
            KeepInside(MouseY - FormHeight / 2, FormHeight, MonitorTop, MonitorHeight)};
}

void PositionFormAtMouse(QWidget* Form) {
    if (!Form) return;
    const QPoint Mouse = QCursor::pos();
    QScreen* Screen = QGuiApplication::screenAt(Mouse);
    // The pointer may lie off every screen; then the primary screen is used, and with no screen at
    // all the form stays put.
    if (!Screen) Screen = QGuiApplication::primaryScreen();
    if (!Screen) return;
    const QRect Monitor = Screen->geometry();
    // frameGeometry includes the window frame, so the whole window is kept inside the margin.
    const QSize Size = Form->frameGeometry().size();
    const TFormPlace Place = FormPlaceAtMouse(Mouse.x(), Mouse.y(), Size.width(), Size.height(), Monitor.left(),
                                              Monitor.top(), Monitor.width(), Monitor.height());
    Form->move(Place.Left, Place.Top);
}
