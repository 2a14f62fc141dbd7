// Feeds every file of the given folders (and files) to a fuzz target's function, in name order,
// without libFuzzer: the test suite re-checks every input that ever found a fault. A property
// that does not hold aborts, naming the input first.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    // No application object: the targets run under libFuzzer without one too.
    QStringList inputs;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(argument);
        if (info.isDir()) {
            for (const QFileInfo &file : QDir(argument).entryInfoList(QDir::Files, QDir::Name))
                inputs.append(file.filePath());
        } else if (info.isFile()) {
            inputs.append(argument);
        } else {
            std::fprintf(stderr, "no such input: %s\n", qPrintable(argument));
            return 2;
        }
    }
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "no inputs\n");
        return 2;
    }
    for (const QString &path : inputs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray bytes = file.readAll();
        std::fprintf(stderr, "%s\n", qPrintable(path));
        std::fflush(stderr);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%lld inputs replayed\n", static_cast<long long>(inputs.size()));
    return 0;
}
