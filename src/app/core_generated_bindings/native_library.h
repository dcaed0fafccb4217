#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

// Calls into the core with no library loaded.
class LibraryNotInitialisedError : public std::runtime_error {
public:
    LibraryNotInitialisedError() : std::runtime_error("core library not initialised") {}
};

// The opened core library. Each function is bound on its first use and kept.
class NativeLibrary {
public:
    ~NativeLibrary();
    NativeLibrary(const NativeLibrary &) = delete;
    NativeLibrary &operator=(const NativeLibrary &) = delete;

    // The platform's file name of the core library.
    static QString coreFileName();
    // Opens a library through the dynamic loader's search; throws with the loader's error.
    static std::unique_ptr<NativeLibrary> open(const QString &fileName);

    void setupOnce(void *api);
    QString setup(const QString &baseDir, const QString &workingDir, const QString &tempDir, std::int64_t port,
                  std::uint8_t flag);
    QString startWithContent(const QString &config, std::uint8_t flag);
    QString stop();

private:
    explicit NativeLibrary(void *handle) : handle_(handle) {}
    void *symbol(const char *name);

    void *handle_;
    void (*setupOnce_)(void *) = nullptr;
    const char *(*setup_)(const char *, const char *, const char *, std::int64_t, std::uint8_t) = nullptr;
    const char *(*startWithContent_)(const char *, std::uint8_t) = nullptr;
    const char *(*stop_)() = nullptr;
};
