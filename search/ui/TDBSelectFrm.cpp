/*
 * The search dialog, built in two parts: on the left, the date range, the subject and sender boxes
 * with their histories, and the buttons; on the right, the body keywords, the and/or choice, the
 * all-text box and clear. The constructor reads three side files from the settings folder into the
 * histories and the memo, and keeps each file's encoding. done() writes them back in those
 * encodings whenever the dialog ends. In the two combo boxes, Enter, a double-click or moving the
 * focus on is fed to ComboHistory, which decides the text and the box is refilled. OK stores a
 * SearchInput for search(), and closedBy() tells which way the dialog ended. The dialog's width
 * decides whether the body panel shows. Sizes are scaled by the screen's dpi over 96.
 */
#include "TDBSelectFrm.h"

#include "Prompt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// The order is subject, sender, body; lists[] and m_enc[] in the constructor and done() use the
// same indices.
const char *kFiles[3] = {"$Subject_KeyStr.Txt", "$Sender_KeyStr.Txt", "$MsgBody_KeyStr.Txt"};
const QString kHint = QStringLiteral("ワイルドカード文字：「*」　/　1文字：「?」が使えます");

// A click into the year, month or day selects that part, so what is typed
// next replaces it: with only a cursor in a full part (the four-digit year
// above all) Qt takes no digit.
class PartDateEdit : public QDateEdit
{
public:
    // The filter sits on the inner line edit because that is where clicks into the date text land.
    explicit PartDateEdit(QWidget *parent) : QDateEdit(parent) { lineEdit()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // The base filter runs first so the click has placed the cursor before the section is
        // read; its result is returned unchanged.
        const bool r = QDateEdit::eventFilter(o, e);
        // Only a left click that left nothing selected, so a selection the user dragged is kept.
        if (o == lineEdit() && e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()) {
            // currentSection() follows the cursor the click has just placed.
            if (currentSection() != NoSection)
                setSelectedSection(currentSection());
        }
        return r;
    }
};
} // namespace

TDBSelectFrm::TDBSelectFrm(const QString &settingsFolder, int dSelRGIdx, int cDpi, QWidget *parent)
    : QDialog(parent), m_folder(settingsFolder), m_s(cDpi / 96.0)
{
    setObjectName(QStringLiteral("DBSelectFrm"));
    setWindowTitle(QStringLiteral("DB検索"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Left: dates, patterns and buttons; right: the body keywords, shown only when wide.
    auto *top = new QHBoxLayout(this);
    m_left = new QWidget(this);
    m_body = new QWidget(this);
    top->addWidget(m_left);
    top->addWidget(m_body, 1);
    auto *grid = new QGridLayout(m_left);
    grid->setContentsMargins(0, 0, 0, 0);
    // Each call makes a new label, since one widget can sit in only one grid cell; it is called
    // once for each of the two boxes.
    auto hint = [this] {
        auto *l = new QLabel(kHint, m_left);
        // The theme's link colour: blue in the light looks, light blue in the dark one.
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::Link));
        l->setPalette(p);
        QFont f = l->font();
        // The hint is set at 85 % of the label's default size.
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
        return l;
    };
    grid->addWidget(new QLabel(QStringLiteral("【検索パラメータ】"), this), 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("■受信日時範囲"), this), 1, 0, 1, 3);
    fromDateEdit = new PartDateEdit(this);
    toDateEdit = new PartDateEdit(this);
    for (QDateEdit *d : {fromDateEdit, toDateEdit}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    fromDateEdit->setObjectName(QStringLiteral("DateTimePicker1"));
    toDateEdit->setObjectName(QStringLiteral("DateTimePicker2"));
    grid->addWidget(fromDateEdit, 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("～"), this), 2, 1);
    grid->addWidget(toDateEdit, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("■件名 "), this), 3, 0, 1, 3);
    subjectBox = new QComboBox(this);
    grid->addWidget(subjectBox, 4, 0, 1, 3);
    grid->addWidget(hint(), 5, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("■送信者名"), this), 6, 0, 1, 3);
    senderNameBox = new QComboBox(this);
    grid->addWidget(senderNameBox, 7, 0, 1, 3);
    grid->addWidget(hint(), 8, 0, 1, 3);
    subjectBox->setObjectName(QStringLiteral("ComboBox1"));
    senderNameBox->setObjectName(QStringLiteral("ComboBox2"));
    // NoInsert keeps Enter from adding the text to the list; ComboHistory decides what the items
    // become. The filter goes on both the box and its line edit: keys and double-clicks arrive at
    // the line edit, and leaving the box is judged on the box itself.
    for (QComboBox *c : {subjectBox, senderNameBox}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->lineEdit()->installEventFilter(this);
        c->installEventFilter(this);
    }
    // A choice from the drop-down goes to ComboHistory::closeUp with the chosen index.
    connect(subjectBox, &QComboBox::activated, this, [this](int i) { comboCloseUp(1, i); });
    connect(senderNameBox, &QComboBox::activated, this, [this](int i) { comboCloseUp(2, i); });

    auto *buttons = new QHBoxLayout;
    okButton = new QPushButton(QStringLiteral("OK"), this);
    cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    bodyWidthButton = new QPushButton(QStringLiteral("→"), this);
    bodyWidthButton->setToolTip(QStringLiteral("本文検索 画面拡張"));
    bodyWidthButton->setFixedWidth(int(32 * m_s));
    // None of the buttons may become the default, so Enter in a combo box cannot click OK behind
    // the history handling.
    for (QPushButton *b : {okButton, cancelButton, closeButton, bodyWidthButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    okButton->setObjectName(QStringLiteral("BitBtn1"));
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    closeButton->setObjectName(QStringLiteral("BitBtn3"));
    bodyWidthButton->setObjectName(QStringLiteral("BitBtn4"));
    grid->addLayout(buttons, 9, 0, 1, 3);

    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(QStringLiteral("■本文"), m_body);
    caption->setObjectName(QStringLiteral("BodyCaption"));
    body->addWidget(caption);
    bodyKeywordsMemo = new QPlainTextEdit(this);
    bodyKeywordsMemo->setObjectName(QStringLiteral("Memo1"));
    body->addWidget(bodyKeywordsMemo, 1);
    keywordJoinGroup = new QGroupBox(QStringLiteral("キーワード接続関数"), this);
    keywordJoinGroup->setObjectName(QStringLiteral("RadioGroup1"));
    auto *rl = new QHBoxLayout(keywordJoinGroup);
    Radio[0] = new QRadioButton(QStringLiteral("or 接続"), keywordJoinGroup);
    Radio[1] = new QRadioButton(QStringLiteral("and 接続"), keywordJoinGroup);
    rl->addWidget(Radio[0]);
    rl->addWidget(Radio[1]);
    body->addWidget(keywordJoinGroup);
    allTextBox = new QCheckBox(QStringLiteral("HTML・添付ファイルも検索"), this);
    allTextBox->setObjectName(QStringLiteral("AllTextBox"));
    allTextBox->setChecked(true);
    body->addWidget(allTextBox);
    clearButton = new QPushButton(QStringLiteral("クリア"), this);
    clearButton->setObjectName(QStringLiteral("Button1"));
    clearButton->setAutoDefault(false);
    body->addWidget(clearButton);

    connect(okButton, &QPushButton::clicked, this, &TDBSelectFrm::acceptConditions);
    connect(cancelButton, &QPushButton::clicked, this, &TDBSelectFrm::cancelConditions);
    connect(closeButton, &QPushButton::clicked, this, &TDBSelectFrm::closeDialog);
    connect(bodyWidthButton, &QPushButton::clicked, this, &TDBSelectFrm::toggleBodyArea);
    connect(clearButton, &QPushButton::clicked, this, &TDBSelectFrm::clearConditions);

    // FormCreate: the histories, each on its own.
    QStringList lists[3];
    // A file that cannot be read leaves its list empty and its encoding System. A file that is
    // read keeps its encoding, so done() writes it back the same way.
    for (int i = 0; i < 3; ++i) {
        if (auto r = SideFile::readLines(m_folder + u'/' + QString::fromLatin1(kFiles[i]), SideFile::Encoding::System)) {
            lists[i] = r->lines;
            m_enc[i] = r->encoding;
        }
    }
    subjectHistory.items = lists[0];
    senderHistory.items = lists[1];
    // The first history entry becomes the box's text; an empty history gives an empty text through
    // value(0).
    refill(subjectBox, subjectHistory, lists[0].value(0));
    refill(senderNameBox, senderHistory, lists[1].value(0));
    // The body keywords fill the memo one per line.
    bodyKeywordsMemo->setPlainText(lists[2].join(u'\n'));
    setFixedHeight(int(280 * m_s));
    // Never narrower than the left column needs in the fonts at hand.
    const QMargins mg = top->contentsMargins();
    // The left column takes the wider of what its widgets need and the scaled 354 pixels less the
    // outer margins; the dialog can never be narrower than that column.
    m_left->setFixedWidth(qMax(m_left->minimumSizeHint().width(), int(354 * m_s) - mg.left() - mg.right()));
    setMinimumWidth(m_left->minimumWidth() + mg.left() + mg.right());
    // Saved keywords open the dialog wide. At m_s 1 that is 708 pixels, and Width_org is half the
    // width reached, 354. Without keywords, Width_org is the narrow width itself. Either way,
    // Width_org is the narrow width that toggleBodyArea() doubles.
    if (!bodyKeywordsMemo->toPlainText().trimmed().isEmpty()) {
        resize(int(708 * m_s), height());
        Width_org = int(width() / 2);
    } else {
        resize(int(354 * m_s), height());
        Width_org = width();
    }
    // Any value other than 1 selects the or joining.
    Radio[dSelRGIdx == 1 ? 1 : 0]->setChecked(true);
    // Called once here so the panel and the button's arrow match the starting width before any
    // resize event arrives.
    FormResize();
}

void TDBSelectFrm::refill(QComboBox *box, const ComboHistory &h, const QString &text)
{
    // Signals are blocked so that clearing and refilling the box reach no listener as changes of
    // index or text.
    box->blockSignals(true);
    box->clear();
    box->addItems(h.items);
    box->setEditText(text);
    box->blockSignals(false);
}

void TDBSelectFrm::setValues(const QDate &from, const QDate &to, const QString &subject, const QString &sender)
{
    fromDateEdit->setDate(from);
    toDateEdit->setDate(to);
    subjectBox->setEditText(subject);
    senderNameBox->setEditText(sender);
    // Kept so that Cancel can put these values back.
    old_FromDate = from;
    old_ToDate = to;
    old_SubStr = subject;
    old_SndNameStr = sender;
}

QDate TDBSelectFrm::fromDate() const { return fromDateEdit->date(); }
QDate TDBSelectFrm::toDate() const { return toDateEdit->date(); }
QString TDBSelectFrm::subjectText() const { return subjectBox->currentText(); }
QString TDBSelectFrm::senderText() const { return senderNameBox->currentText(); }
int TDBSelectFrm::dSelRGIdx() const { return Radio[1]->isChecked() ? 1 : 0; }

void TDBSelectFrm::acceptConditions()
{
    SearchInput in;
    in.from = fromDate();
    in.to = toDate();
    // For a range whose start is after its end, the user is warned and the dates are set to a
    // month back until today. The dialog still closes, as Reversed, and m_search is not set on
    // this path.
    if (in.from > in.to) {
        Prompt::current().message(QStringLiteral("日付範囲がとれません\r\n再度設定してください"), Prompt::Kind::Warning);
        toDateEdit->setDate(QDate::currentDate());
        fromDateEdit->setDate(QDate::currentDate().addMonths(-1));
        m_closed = Closed::Reversed;
        accept();
        return;
    }
    in.subject = subjectText();
    in.sender = senderText();
    // Lines as the memo shows them: a final line break starts no line.
    in.bodyLines = SearchCondition::keywordLines(SideFile::splitLines(bodyKeywordsMemo->toPlainText()));
    in.bodyAnd = dSelRGIdx() == 1;
    in.allText = allTextBox->isChecked();
    // m_search is set only here; search() stays empty after Cancel, Close or a reversed range,
    // unless an earlier OK set it.
    m_search = in;
    m_closed = Closed::Ok;
    accept();
}

void TDBSelectFrm::cancelConditions()
{
    // The dates and patterns return to what setValues() handed in; the history and the body
    // keywords stay as they are.
    fromDateEdit->setDate(old_FromDate);
    toDateEdit->setDate(old_ToDate);
    subjectBox->setEditText(old_SubStr);
    senderNameBox->setEditText(old_SndNameStr);
    m_closed = Closed::Cancel;
    reject();
}

void TDBSelectFrm::closeDialog()
{
    m_closed = Closed::Close;
    reject();
}

void TDBSelectFrm::clearConditions()
{
    bodyKeywordsMemo->clear();
}

void TDBSelectFrm::toggleBodyArea()
{
    // The arrow shows the state. "→" widens to twice Width_org, for example 354 to 708. Otherwise
    // the width goes back to half of Width_org, but never below the minimum width.
    if (bodyWidthButton->text() == QStringLiteral("→"))
        resize(int(Width_org * 2), height());
    else
        resize(qMax(minimumWidth(), int(Width_org / 2)), height());
    FormResize();  // the caption follows the width reached
}

void TDBSelectFrm::comboEvent(int box, ComboHistory::Event e)
{
    // Box 1 is the subject box; any other number means the sender box.
    QComboBox *c = box == 1 ? subjectBox : senderNameBox;
    ComboHistory &h = box == 1 ? subjectHistory : senderHistory;
    // ComboHistory::apply works out the text to show from the event and the current text. The box
    // is then reloaded with the history's items and that text.
    const QString text = h.apply(e, c->currentText());
    refill(c, h, text);
}

void TDBSelectFrm::comboCloseUp(int box, int index)
{
    (box == 1 ? subjectHistory : senderHistory).closeUp(index);
}

bool TDBSelectFrm::eventFilter(QObject *o, QEvent *e)
{
    // box is 0 for any object other than the two combo boxes and their line edits, and those
    // events go straight to the base filter.
    const int box = (o == subjectBox || o == subjectBox->lineEdit()) ? 1
                    : (o == senderNameBox || o == senderNameBox->lineEdit()) ? 2
                                                                      : 0;
    if (box) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                comboEvent(box, ComboHistory::Event::Enter);
                return true;  // consumed: the dialog's default button does not fire
            }
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            comboEvent(box, ComboHistory::Event::DblClick);
            // A double-click is consumed as well, after being given to the history.
            return true;
        } else if (e->type() == QEvent::FocusOut && o != subjectBox->lineEdit() && o != senderNameBox->lineEdit()) {
            // Only when the focus moves on to another control: opening the
            // drop-down or another window taking the activation is no exit.
            const Qt::FocusReason why = static_cast<QFocusEvent *>(e)->reason();
            // The focus has already moved when this arrives: to the box's own
            // drop-down or editor it has not left the box.
            QComboBox *c = box == 1 ? subjectBox : senderNameBox;
            const QWidget *now = QApplication::focusWidget();
            // The focus stays in the box when it is on the box itself, on a child of it, or in the
            // window of its drop-down list.
            const bool stays = now && (now == c || c->isAncestorOf(now) || now->window() == c->view()->window());
            if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason && !stays)
                comboEvent(box, ComboHistory::Event::Exit);
        }
    }
    return QDialog::eventFilter(o, e);
}

void TDBSelectFrm::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void TDBSelectFrm::FormResize()
{
    // Narrow means below 480 scaled pixels: at m_s 1, a 354-pixel dialog hides the body panel and
    // a 708-pixel one shows it.
    const bool narrow = width() < int(480 * m_s);
    // The whole body panel goes, its caption with it.
    m_body->setVisible(!narrow);
    const QMargins mg = layout()->contentsMargins();
    // The left part is at least 408 scaled pixels and the memo gets the rest: at m_s 1 and a width
    // of 708, the memo is 300 pixels wide; it never goes below 0.
    const int leftPart = qMax(int(408 * m_s), m_left->minimumWidth() + mg.left() + mg.right() + layout()->spacing());
    bodyKeywordsMemo->setFixedWidth(qMax(0, width() - leftPart));
    // "Opened" needs Width_org to have been set above 50 and the dialog to be more than a pixel
    // wider than it. For example, with Width_org 354 and a width of 708 the button shows "←".
    const bool opened = Width_org > 50 && width() > Width_org + 1;
    bodyWidthButton->setText(opened ? QStringLiteral("←") : QStringLiteral("→"));
    bodyWidthButton->setToolTip(opened ? QStringLiteral("本文検索 画面閉じる") : QStringLiteral("本文検索 画面拡張"));
}

// Every way of ending the dialog passes through here: OK, Cancel, Close, a reversed range, and the
// window's own close and Escape through reject(). The histories are therefore saved whichever way
// it ends, the body keywords as the memo's current lines.
void TDBSelectFrm::done(int r)
{
    // FormClose: the histories, each on its own.
    const QStringList lists[3] = {subjectHistory.items, senderHistory.items, SideFile::splitLines(bodyKeywordsMemo->toPlainText())};
    for (int i = 0; i < 3; ++i)
        SideFile::writeLines(m_folder + u'/' + QString::fromLatin1(kFiles[i]), lists[i], m_enc[i]);
    QDialog::done(r);
}
