#include "ObjectDetector.h"

#include <dlfcn.h>

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

using CreateFunction = ObjectDetector *(*)();

// Loaded once and kept: LibTorch does not survive being unloaded.
CreateFunction loadCreateFunction()
{
    static QMutex lock;
    static CreateFunction create = nullptr;
    QMutexLocker locker(&lock);
    if (create)
        return create;
    Dl_info self{};
    QString dir;
    if (dladdr(reinterpret_cast<void *>(&loadCreateFunction), &self) && self.dli_fname)
        dir = QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath();
    const QString path = dir.isEmpty() ? QStringLiteral("libVuriACDetector.so.1")
                                       : dir + QStringLiteral("/libVuriACDetector.so.1");
    void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qDebug() << "ObjectDetector: cannot load the detector library:" << dlerror();
        return nullptr;
    }
    create = reinterpret_cast<CreateFunction>(dlsym(handle, "vuriacCreateDetector"));
    if (!create)
        qDebug() << "ObjectDetector: the detector library has no entry point:" << dlerror();
    return create;
}

}  // namespace

ObjectDetector *ObjectDetector::create()
{
    const CreateFunction create = loadCreateFunction();
    return create ? create() : nullptr;
}
