#pragma once
#include "MessagePresentation.h"
#include "ParameterModel.h"
#include "ShownMessage.h"

#include <QObject>
#include <QString>

// The message on display and what goes with it: the shown message, what is
// shown of it (its presentation), the parameter table the display reads (and
// its model, which the parameter page shows), and the modes the window is in. Pages, actions and
// controllers share it and learn from its signals what changed.
// Used on the window's thread only.
class MessageSession : public QObject
{
    Q_OBJECT
public:
    explicit MessageSession(ParameterTable &parameters, QObject *parent = nullptr);

    ShownMessage &shown() { return m_shown; }
    const ShownMessage &shown() const { return m_shown; }
    ParameterTable &parameters() { return m_parameters; }
    ParameterModel *parameterModel() { return &m_parameterModel; }

    bool inMode(ShownMessage::Mode mode) const { return m_shown.pmode & mode; }
    void setMode(ShownMessage::Mode mode, bool on);
    // The file whose fields are shown; an empty path: none is.
    void setDisplayedFile(const QString &path);
    // One message is taken in at a time.
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    // The settings folder moved from `from` to `to`: the shown message's working files with it.
    void rebasePaths(const QString &from, const QString &to);
    // What is shown of the message: the displays fill it, the page view draws it.
    MessagePresentation &presentation() { return m_presentation; }
    // What the user may do with the message shown, as the display last said.
    bool commandEnabled(MessagePresentation::Command command) const { return m_presentation.commandEnabled(command); }

Q_SIGNALS:
    void modeChanged(quint16 mode);
    void messageShown(const QString &path);
    void messageCleared();
    void busyChanged(bool busy);

private:
    ShownMessage m_shown;
    ParameterTable &m_parameters;
    ParameterModel m_parameterModel;
    bool m_busy = false;
    MessagePresentation m_presentation;
};
