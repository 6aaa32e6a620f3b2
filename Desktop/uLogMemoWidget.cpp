#include "uLogMemoWidget.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

TLogMemoWidget::TLogMemoWidget(QWidget* Parent) : QPlainTextEdit(Parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

TLogMemoWidget::~TLogMemoWidget() {
    // The log must never write into a memo that is gone.
    if (GlobalLog && GlobalLog->Memo() == this) GlobalLog->SetMemo(nullptr);
}

int TLogMemoWidget::LineCount() {
    // An empty document still has one (empty) block; a memo without text
    // has no lines.
    return document()->isEmpty() ? 0 : document()->blockCount();
}

void TLogMemoWidget::Clear() { clear(); }

void TLogMemoWidget::AddLines(const std::vector<std::string>& Lines) {
    if (Lines.empty()) return;
    QStringList Texts;
    Texts.reserve(static_cast<qsizetype>(Lines.size()));
    for (const auto& L : Lines) Texts << QString::fromStdString(L);
    // One paragraph per line, in one update.
    appendPlainText(Texts.join(QLatin1Char('\n')));
}

void TLogMemoWidget::ScrollToEnd() {
    QTextCursor C = textCursor();
    C.movePosition(QTextCursor::End);
    setTextCursor(C);
    ensureCursorVisible();
    // Follow the end downwards, but keep the lines readable from their start.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

std::vector<std::string> TLogMemoWidget::Lines() const {
    std::vector<std::string> R;
    if (document()->isEmpty()) return R;
    for (QTextBlock B = document()->begin(); B.isValid(); B = B.next()) R.push_back(B.text().toStdString());
    return R;
}
