// The list picker: the user picks one text from a list.
#pragma once

#include <QDialog>
#include <QVariant>

#include <memory>
#include <string>
#include <vector>

#include "uQVSelectFromListLogic.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TQVSelectFromList : public QDialog {
    Q_OBJECT
public:
    explicit TQVSelectFromList(QWidget* Parent = nullptr);  // FormCreate

    bool SingleClick() const { return FLogic.SingleClick; }
    void SetSingleClick(bool Value) { FLogic.SingleClick = Value; }

    // Items: the list's texts, each with an object of the caller's.
    void ClearItems();
    void AddItem(const std::string& Text, const QVariant& Object = {});
    int ItemCount() const;
    std::vector<std::string> Items() const;
    QVariant ItemObject(int Index) const;

    std::string MessageText() const;
    void SetMessageText(const std::string& Value);

    // Shows the picker modally. On return ItemIndex and SelectedItem hold
    // the picked item, or -1 and '' when nothing was picked.
    TModalResult Select(int& ItemIndex, std::string& SelectedItem, bool WithControlBar);

    // The form's parts (tests look at them).
    QPlainTextEdit* memCaption = nullptr;
    QListWidget* lbxList = nullptr;
    QWidget* pnlControl = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CloseWith(TModalResult Result);

    TSelectFromListLogic FLogic;
    TModalResult FResult = mrNone;
};

extern TQVSelectFromList* QVSelectFromList;
