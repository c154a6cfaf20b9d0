#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// The long pieces of work the window may have running (sending, the body
// index, an import): each says whether it runs and can be asked to stop.
// 中止 (Esc) and closing the window go through this list, so a new kind of
// work joins with one add().
// Owns nothing (the tasks' callables are given); the window's thread; cannot fail.
class LongTasks : public QObject
{
    Q_OBJECT
public:
    struct Task
    {
        QString name;                      // as the closing question names it
        std::function<bool()> running;
        std::function<void()> stop;        // asks it to end soon; need not wait
    };

    using QObject::QObject;

    void add(Task task) { m_tasks << std::move(task); }
    // The same, telling this list when the work starts or ends.
    template <class Owner, class Signal>
    void add(Task task, Owner *owner, Signal changed)
    {
        add(std::move(task));
        connect(owner, changed, this, &LongTasks::refresh);
    }

    QStringList runningNames() const;
    bool anyRunning() const { return !runningNames().isEmpty(); }
    // Asks every running task to stop.
    void stopAll();

    // What closing asks while work runs.
    static QString closingQuestion(const QStringList &names);
    // Said in the status bar while closing waits for the work to end.
    static QString closingWaitText() { return QStringLiteral("処理を中止しています。終わりしだい終了します…"); }

public slots:
    // Tells busyChanged when whether anything runs has changed.
    void refresh();

signals:
    void busyChanged(bool busy);

private:
    QList<Task> m_tasks;
    bool m_busy = false;
};
