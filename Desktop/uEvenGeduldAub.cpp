/*
 * Builds a frameless please-wait window with a bold title, a subtitle and a read-only detail memo.
 * Each showing centres it on the available area of its screen. SetMemLine rewrites one line of the
 * memo that already exists and paints the change at once.
 */
#include "uEvenGeduldAub.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

TfrmEvenGeduldAub* frmEvenGeduldAub = nullptr;

TfrmEvenGeduldAub::TfrmEvenGeduldAub(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("frmEvenGeduldAub");
    setWindowTitle("Even geduld a.u.b.");

    lblTitle = new QLabel("Even geduld a.u.b", this);
    lblTitle->setObjectName("lblTitle");
    lblTitle->setAlignment(Qt::AlignCenter);
    QFont Bold = lblTitle->font();
    Bold.setBold(true);
    lblTitle->setFont(Bold);

    lblSubTitle = new QLabel("We zijn iets aan het doen en dat kost tijd...", this);
    lblSubTitle->setObjectName("lblSubTitle");

    memDetails = new QPlainTextEdit(this);
    memDetails->setObjectName("memDetails");
    memDetails->setReadOnly(true);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lblTitle);
    Layout->addWidget(lblSubTitle);
    Layout->addWidget(memDetails, 1);
    resize(360, 200);
}

void TfrmEvenGeduldAub::showEvent(QShowEvent* Event) {
    // screen() can be null before the window has a screen, so the primary screen is used; if
    // neither exists, the window is not moved.
    if (const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect R = geometry();
        // moveCenter keeps the size: a 360x200 window on an available area of (0,0,1920,1040) gets
        // its top-left at (780,420).
        R.moveCenter(Screen->availableGeometry().center());
        move(R.topLeft());
    }
    QWidget::showEvent(Event);
}

void TfrmEvenGeduldAub::SetMemLine(int Line, const std::string& Text) {
    const QTextBlock Block = memDetails->document()->findBlockByNumber(Line);
    // A negative line or a line past the last block returns without any change.
    if (Line < 0 || !Block.isValid()) return;
    QTextCursor C(Block);
    // The selection runs from the block's start to its end, so insertText replaces the whole line.
    C.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    C.insertText(QString::fromStdString(Text));
    // repaint() paints at once instead of scheduling a paint.
    repaint();
}
