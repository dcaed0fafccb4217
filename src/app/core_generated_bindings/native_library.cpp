#include "native_library.h"

#include <dlfcn.h>

namespace {
// The core owns returned texts until the next call; take a copy at once.
QString copyText(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

template <class F> F bind(F &slot, void *address) {
    if (!slot) slot = reinterpret_cast<F>(address);
    return slot;
}
} // namespace

QString NativeLibrary::coreFileName() {
#if defined(__APPLE__)
    return QStringLiteral("libcore.dylib");
#else
    return QStringLiteral("libcore.so");
#endif
}

std::unique_ptr<NativeLibrary> NativeLibrary::open(const QString &fileName) {
    // Opened from this library so its own search path (beside it) applies, then the loader's.
    void *handle = dlopen(fileName.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    return std::unique_ptr<NativeLibrary>(new NativeLibrary(handle));
}

NativeLibrary::~NativeLibrary() {
    // The core may still run threads that call back; the library stays mapped until the process ends.
}

void *NativeLibrary::symbol(const char *name) {
    void *address = dlsym(handle_, name);
    if (!address) throw std::runtime_error(std::string("core library has no function ") + name);
    return address;
}

void NativeLibrary::setupOnce(void *api) {
    if (!setupOnce_) bind(setupOnce_, symbol("setupOnce"));
    setupOnce_(api);
}

QString NativeLibrary::setup(const QString &baseDir, const QString &workingDir, const QString &tempDir,
                             std::int64_t port, std::uint8_t flag) {
    if (!setup_) bind(setup_, symbol("setup"));
    return copyText(setup_(baseDir.toUtf8().constData(), workingDir.toUtf8().constData(),
                           tempDir.toUtf8().constData(), port, flag));
}

QString NativeLibrary::startWithContent(const QString &config, std::uint8_t flag) {
    if (!startWithContent_) bind(startWithContent_, symbol("startWithContent"));
    return copyText(startWithContent_(config.toUtf8().constData(), flag));
}

QString NativeLibrary::stop() {
    if (!stop_) bind(stop_, symbol("stop"));
    return copyText(stop_());
}
