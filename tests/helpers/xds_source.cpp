// A drag source for the tests, speaking XDND with the X Direct Save
// extension as a mail client does: it drags one promised file onto a window,
// and when the target asks for the "XdndDirectSave0" data, writes the file
// where the target's URI says (mode S), or answers F or E without writing.
//
//   xds_source WINDOW ROOT_X ROOT_Y PROPOSED_NAME S|F|E CONTENT_FILE
//
// Prints "status accepted", "saved PATH", "finished" as things happen; exits
// 0 once the target has finished the drop, 1 on any failure or timeout.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The connection and the source window are shared by every helper and are set in main before any
// helper runs.
xcb_connection_t *c;
xcb_window_t self;

// Yields XCB_ATOM_NONE when the server sends no reply; the reply is released with free, as xcb
// requires.
xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

// Sends a ClientMessage of five 32-bit words with an empty event mask, so it reaches the window's
// owner, then flushes so it leaves at once.
void sendClientMessage(xcb_window_t to, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3,
                       uint32_t d4)
{
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = to;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = d3;
    ev.data.data32[4] = d4;
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    xcb_flush(c);
}

// Reads at most 4096 32-bit units (16384 bytes) of a property of any type; gives an empty string
// when there is no reply.
std::string readProperty(xcb_window_t w, xcb_atom_t p)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, p, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::string v;
    if (r)
        v.assign(static_cast<const char *>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    free(r);
    return v;
}

// "file:///a%20b" → "/a b"; a host part, if any, is skipped.
std::string pathOfUri(const std::string &uri)
{
    // Only file URIs are taken; anything else yields an empty path, and the caller answers E.
    if (uri.rfind("file://", 0) != 0)
        return std::string();
    std::string rest = uri.substr(7);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::string();
    rest = rest.substr(slash);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        // An escape is decoded only when two characters follow the '%', so "%41" becomes "A" while
        // a trailing "%4" is kept as it stands.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            out += char(std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

// Fails when either file cannot be opened, a write comes up short, or closing the output fails;
// the close is checked because buffered data is written then.
bool copyFile(const char *from, const std::string &to)
{
    FILE *in = fopen(from, "rb");
    FILE *out = fopen(to.c_str(), "wb");
    if (!in || !out) {
        if (in)
            fclose(in);
        if (out)
            fclose(out);
        return false;
    }
    // The 64 KiB buffer is static, which keeps it off the stack.
    static char buf[1 << 16];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = ok && fwrite(buf, 1, n, out) == n;
    fclose(in);
    return fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    // A wrong argument count exits with 2, apart from the 1 that means a failed drop.
    if (argc != 7) {
        fprintf(stderr, "usage: xds_source WINDOW ROOT_X ROOT_Y NAME S|F|E CONTENT\n");
        return 2;
    }
    // Base 0 takes the window id in hex ("0x...") or decimal.
    const xcb_window_t target = xcb_window_t(strtoul(argv[1], nullptr, 0));
    const int x = atoi(argv[2]), y = atoi(argv[3]);
    const char *name = argv[4];
    const char mode = argv[5][0];
    const char *content = argv[6];

    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // A 1x1 input-only window is the drag source: it owns XdndSelection and carries the
    // XdndDirectSave0 property.
    self = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, self, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    const xcb_atom_t aEnter = atom("XdndEnter"), aPosition = atom("XdndPosition"), aStatus = atom("XdndStatus"),
                     aDrop = atom("XdndDrop"), aFinished = atom("XdndFinished"), aLeave = atom("XdndLeave"),
                     aSelection = atom("XdndSelection"), aCopy = atom("XdndActionCopy"),
                     aXds = atom("XdndDirectSave0"), aText = atom("text/plain"),
                     aOctets = atom("application/octet-stream"), aTargets = atom("TARGETS"), aAware = atom("XdndAware");

    // The promise: the proposed name on the source's own window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, aXds, aText, 8, uint32_t(strlen(name)), name);
    // Owning XdndSelection makes the target's data requests arrive here as SelectionRequest
    // events.
    xcb_set_selection_owner(c, self, aSelection, XCB_CURRENT_TIME);
    xcb_flush(c);

    // The target's XDND version is the first 32-bit value of XdndAware; a missing value or one
    // below 3 ends the run with 1.
    xcb_get_property_reply_t *aware =
        xcb_get_property_reply(c, xcb_get_property(c, 0, target, aAware, XCB_ATOM_ATOM, 0, 1), nullptr);
    const uint32_t version =
        aware && xcb_get_property_value_length(aware) >= 4 ? *static_cast<uint32_t *>(xcb_get_property_value(aware)) : 0;
    free(aware);
    if (version < 3) {
        fprintf(stderr, "target is not XdndAware\n");
        return 1;
    }
    // The version offered is the lower of the target's and 5.
    const uint32_t v = version > 5 ? 5 : version;
    // The version goes in the top byte of the second word; the types offered are the direct-save
    // atom and octet-stream.
    sendClientMessage(target, aEnter, self, v << 24, aXds, aOctets, XCB_ATOM_NONE);
    // The root position is packed with x in the high 16 bits and y in the low 16, so (100, 200)
    // becomes 0x006400C8.
    sendClientMessage(target, aPosition, self, 0, uint32_t(x << 16 | y), XCB_CURRENT_TIME, aCopy);

    const auto start = std::chrono::steady_clock::now();
    bool dropped = false;
    int rc = 1;
    // Polls for at most 60 seconds, sleeping 5 ms when idle; a timeout leaves rc at 1.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        xcb_generic_event_t *e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c))
                break;
            struct timespec ts = {0, 5 * 1000 * 1000};
            nanosleep(&ts, nullptr);
            continue;
        }
        // Masking bit 0x80 lets events sent through SendEvent, such as the target's messages,
        // match their type.
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
            // Only the first status counts: bit 0 of word 1 means accepted. A refusal sends Leave
            // and exits with 1; an acceptance sends one Drop, and the dropped flag ignores later
            // statuses.
            if (m->type == aStatus && !dropped) {
                const bool accepted = m->data.data32[1] & 1;
                printf("status %s\n", accepted ? "accepted" : "refused");
                fflush(stdout);
                if (!accepted) {
                    sendClientMessage(target, aLeave, self, 0, 0, 0, 0);
                    free(e);
                    break;
                }
                dropped = true;
                sendClientMessage(target, aDrop, self, 0, XCB_CURRENT_TIME, 0, 0);
            } else if (m->type == aFinished) {
                printf("finished\n");
                fflush(stdout);
                rc = 0;
                free(e);
                break;
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            auto *r = reinterpret_cast<xcb_selection_request_event_t *>(e);
            // A requestor that names no property gets the answer in the property named after the
            // target.
            xcb_atom_t property = r->property == XCB_ATOM_NONE ? r->target : r->property;
            if (r->target == aXds) {
                char answer = mode;
                if (mode == 'S') {
                    // In mode S, the target has written the URI where it wants the file into
                    // XdndDirectSave0 on this window; the content is copied there, or the answer
                    // becomes E.
                    const std::string path = pathOfUri(readProperty(self, aXds));
                    if (path.empty() || !copyFile(content, path))
                        answer = 'E';
                    else
                        printf("saved %s\n", path.c_str());
                    fflush(stdout);
                }
                // The answer is one byte, S, F or E, stored as STRING on the requestor's property.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_STRING, 8, 1, &answer);
            } else if (r->target == aTargets) {
                // The only forms offered are TARGETS and the direct-save data.
                const xcb_atom_t list[] = {aTargets, aXds};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32, 2, list);
            } else {
                property = XCB_ATOM_NONE;   // no data in any other form
            }
            // SelectionNotify tells the requestor which property holds the answer; a property of
            // None means refused.
            xcb_selection_notify_event_t n = {};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = r->time;
            n.requestor = r->requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.property = property;
            xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&n));
            xcb_flush(c);
        }
        free(e);
    }
    // The promise is removed from the source window before disconnecting.
    xcb_delete_property(c, self, aXds);
    xcb_disconnect(c);
    return rc;
}
