/*
 * A modal list picker built in code. Select asks TSelectFromListLogic how to lay out the form,
 * runs exec, and passes the closing result and the selected row to the logic's Outcome to fill
 * ItemIndex and SelectedItem. Key presses, double clicks and mouse releases in the list become
 * list events, and the logic decides whether each one closes the form. Every close goes through
 * CloseWith, which records FResult.
 */
#include "uQVSelectFromList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TQVSelectFromList* QVSelectFromList = nullptr;

TQVSelectFromList::TQVSelectFromList(QWidget* Parent) : QDialog(Parent) {
    setObjectName("QVSelectFromList");
    setWindowTitle("Select");
    setWindowFlags(windowFlags() | Qt::Tool);
    setSizeGripEnabled(true);

    memCaption = new QPlainTextEdit(this);
    memCaption->setObjectName("memCaption");
    memCaption->setReadOnly(true);
    memCaption->setMaximumHeight(60);

    lbxList = new QListWidget(this);
    lbxList->setObjectName("lbxList");
    lbxList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Both the list and its viewport are filtered: key presses arrive at the list, mouse releases
    // at the viewport.
    lbxList->installEventFilter(this);
    lbxList->viewport()->installEventFilter(this);
    connect(lbxList, &QListWidget::itemDoubleClicked, this,
            [this] { CloseWith(FLogic.ResultOf(sleDoubleClick)); });

    pnlControl = new QWidget(this);
    pnlControl->setObjectName("pnlControl");
    cmdOK = new QPushButton("&OK", pnlControl);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("&Cancel", pnlControl);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdOK, &QPushButton::clicked, this, [this] { CloseWith(mrOk); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { CloseWith(mrCancel); });
    auto* Bar = new QHBoxLayout(pnlControl);
    Bar->addStretch();
    Bar->addWidget(cmdOK);
    Bar->addWidget(cmdCancel);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(memCaption);
    Layout->addWidget(lbxList, 1);
    Layout->addWidget(pnlControl);
    resize(300, 350);
}

void TQVSelectFromList::ClearItems() { lbxList->clear(); }

void TQVSelectFromList::AddItem(const std::string& Text, const QVariant& Object) {
    auto* Item = new QListWidgetItem(QString::fromStdString(Text), lbxList);
    // The caller's object is stored under UserRole and comes back through ItemObject.
    Item->setData(Qt::UserRole, Object);
}

int TQVSelectFromList::ItemCount() const { return lbxList->count(); }

std::vector<std::string> TQVSelectFromList::Items() const {
    std::vector<std::string> R;
    for (int I = 0; I < lbxList->count(); ++I) R.push_back(lbxList->item(I)->text().toStdString());
    return R;
}

QVariant TQVSelectFromList::ItemObject(int Index) const {
    const QListWidgetItem* Item = lbxList->item(Index);
    // An index outside the list gives an empty QVariant.
    return Item ? Item->data(Qt::UserRole) : QVariant();
}

std::string TQVSelectFromList::MessageText() const { return memCaption->toPlainText().toStdString(); }

void TQVSelectFromList::SetMessageText(const std::string& Value) {
    memCaption->setPlainText(QString::fromStdString(Value));
}

TModalResult TQVSelectFromList::Select(int& ItemIndex, std::string& SelectedItem, bool WithControlBar) {
    const auto Layout = FLogic.Prepare(MessageText(), WithControlBar, ItemIndex, lbxList->count());
    memCaption->setVisible(Layout.ShowMessage);
    pnlControl->setVisible(Layout.ShowControlBar);
    lbxList->setCurrentRow(Layout.ItemIndex);
    lbxList->setFocus();

    // Reset before each exec, so a result from an earlier Select cannot carry over into this one.
    FResult = mrNone;
    exec();
    // Closing through the window frame leaves FResult at mrNone, so anything but mrOk counts as
    // cancel.
    const TModalResult Result = FResult == mrOk ? mrOk : mrCancel;  // closing the window cancels

    const QListWidgetItem* Current = lbxList->currentItem();
    // A current item that is not selected counts as no pick, and Outcome gets -1.
    const int Selected = Current && Current->isSelected() ? lbxList->row(Current) : -1;
    TSelectFromListLogic::Outcome(Result, Selected, Items(), ItemIndex, SelectedItem);
    return Result;
}

void TQVSelectFromList::CloseWith(TModalResult Result) {
    // mrNone means the event keeps the form open, for example a mouse release while SingleClick is
    // false.
    if (Result == mrNone) return;
    FResult = Result;
    done(Result == mrOk ? QDialog::Accepted : QDialog::Rejected);
}

bool TQVSelectFromList::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == lbxList && Event->type() == QEvent::KeyPress) {
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        if (Key == Qt::Key_Escape || Key == Qt::Key_Return || Key == Qt::Key_Enter) {
            CloseWith(FLogic.ResultOf(Key == Qt::Key_Escape ? sleEscape : sleEnter));
            // The key is consumed, so it does not also reach the dialog's own Enter and Escape
            // handling.
            return true;
        }
    } else if (Watched == lbxList->viewport() && Event->type() == QEvent::MouseButtonRelease) {
        // The press has already selected the item under the mouse.
        CloseWith(FLogic.ResultOf(sleMouseUp));
    }
    // The mouse release is not consumed and still reaches the list after CloseWith.
    return QDialog::eventFilter(Watched, Event);
}
