// The borderless please-wait window with a few detail lines.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QPlainTextEdit;

class TfrmEvenGeduldAub : public QWidget {
    Q_OBJECT
public:
    explicit TfrmEvenGeduldAub(QWidget* Parent = nullptr);

    // Replaces detail line Line (from 0) and repaints at once; a line that
    // does not exist is left alone.
    void SetMemLine(int Line, const std::string& Text);

    QLabel* lblTitle = nullptr;
    QLabel* lblSubTitle = nullptr;
    QPlainTextEdit* memDetails = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
};

extern TfrmEvenGeduldAub* frmEvenGeduldAub;
