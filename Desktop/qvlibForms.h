// Form placement of the maker's library (the GUI half of its Windows unit).
#pragma once

class QWidget;

// Where a form of that size goes when it is centred on the mouse pointer and
// then kept 50 pixels inside its monitor (the monitor's own rectangle, so a
// monitor that does not start at 0,0 is handled as well).
struct TFormPlace {
    int Left, Top;
};
TFormPlace FormPlaceAtMouse(int MouseX, int MouseY, int FormWidth, int FormHeight, int MonitorLeft,
                            int MonitorTop, int MonitorWidth, int MonitorHeight);

// Moves the form to that place on the monitor under the mouse pointer.
void PositionFormAtMouse(QWidget* Form);
