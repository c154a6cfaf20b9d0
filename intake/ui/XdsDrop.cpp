/*
 * Lets a drop take a message file that an X11 mail client promises rather than hands over. The
 * drag source is the owner of the XdndSelection selection, and its window carries an
 * XdndDirectSave0 property. `name` reads the proposed file name from that property, and `saveTo`
 * overwrites it with the target's file URI. Asking the drop's data for the same format then makes
 * the source write the file and answer with one byte, which is kept as `m_answer`. Because
 * `saveTo` replaces the proposal, `name` must be asked first.
 */
#include "XdsDrop.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString kFormat = QStringLiteral("XdndDirectSave0");

// Null when the application has no X11 native interface, which makes `offers` false and every
// lookup below find no source.
xcb_connection_t *connection()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// With only_if_exists set to 0, a missing atom is created; a failed reply yields XCB_ATOM_NONE,
// and the reply is released with free as xcb expects.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The drag's source: the owner of the selection the drop's data comes through.
xcb_window_t sourceWindow(xcb_connection_t *c)
{
    xcb_get_selection_owner_reply_t *r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "XdndSelection")), nullptr);
    const xcb_window_t w = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return w;
}

// Reads at most 1024 32-bit units (4096 bytes) from offset 0. Only 8-bit values are returned;
// other formats give an empty array, though `type` is still reported.
QByteArray readProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t *type = nullptr)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QByteArray value;
    if (r && r->format == 8)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    if (type)
        *type = r ? r->type : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return value;
}

} // namespace

XdsVirtualFiles::XdsVirtualFiles(const QMimeData *data) : m_data(data) {}

bool XdsVirtualFiles::offers(const QMimeData *data)
{
    return data && data->formats().contains(kFormat) && connection();
}

QString XdsVirtualFiles::name(int) const
{
    xcb_connection_t *c = connection();
    const xcb_window_t source = c ? sourceWindow(c) : xcb_window_t(XCB_WINDOW_NONE);
    QString proposed;
    if (source != XCB_WINDOW_NONE)
        proposed = QString::fromUtf8(readProperty(c, source, atom(c, "XdndDirectSave0")));
    // A name only: a proposal never chooses the folder.
    proposed = proposed.mid(proposed.lastIndexOf(u'/') + 1).trimmed();
    return proposed.isEmpty() ? QStringLiteral("message.eml") : proposed;
}

bool XdsVirtualFiles::saveTo(int, const QString &path)
{
    m_answer.clear();
    xcb_connection_t *c = connection();
    const xcb_window_t source = c ? sourceWindow(c) : xcb_window_t(XCB_WINDOW_NONE);
    if (source == XCB_WINDOW_NONE)
        return false;
    // Where the source is to write: a file URI, as file managers give it, in
    // the property type the source used for its proposal (Thunderbird reads
    // back "text/plain;charset=utf-8" only).
    const xcb_atom_t property = atom(c, "XdndDirectSave0");
    xcb_atom_t type = XCB_ATOM_NONE;
    readProperty(c, source, property, &type);
    if (type == XCB_ATOM_NONE)
        type = atom(c, "text/plain");
    // A relative `path` would give a relative URL, so it is made absolute first.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, property, type, 8, uint32_t(uri.size()), uri.constData());
    xcb_flush(c);
    // Asking for the promise's data makes the source save, then answer.
    m_answer = m_data->data(kFormat).left(1);
    if (m_answer == "S" && QFileInfo(path).isFile())
        return true;
    // A missing or failed save removes anything the source may have left behind.
    QFile::remove(path);
    return false;
}
