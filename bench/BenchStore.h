#pragma once
// A fresh in-process store for a benchmark, made by the program's own creator and open.
#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QString>

struct BenchStore
{
    TDm_Ldb dm;
    explicit BenchStore(const QString &path)
    {
        StoreCreator::create(path);
        dm.ApplyConnectionSettings(QString(), path);
        dm.open();
    }
};
