#pragma once
#include <QtGlobal>

// How far the readers of attachments go. An attachment beyond a limit is
// read up to it (or, too large, not at all): its name stays searchable and
// the failure is counted, the message is stored all the same.
// A value; any thread.
struct TextLimits
{
    // An attachment larger than this is not read (50 MB).
    qint64 maxInputBytes = 50LL * 1024 * 1024;
    // The text kept of one attachment or HTML body (2 M characters).
    qsizetype maxTextChars = 2 * 1024 * 1024;
    // A ZIP container (Office Open XML, OpenDocument): bytes unpacked in all
    // (64 MB), entries looked at (10,000), and how many times its compressed
    // size an entry may unpack to (100, with 1 MB always allowed).
    qint64 maxUnzippedBytes = 64LL * 1024 * 1024;
    int maxZipEntries = 10000;
    int maxZipRatio = 100;
    qint64 zipRatioSlack = 1024 * 1024;
    // Elements nested deeper than this end the reading of an XML entry.
    int maxXmlDepth = 256;
    // A converter run as a child (pdftotext, catdoc, xls2csv): its time
    // (20 s) and address space (1 GB).
    int childMs = 20000;
    qint64 childMemory = 1024LL * 1024 * 1024;
};
