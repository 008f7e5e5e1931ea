#include "core/release_downloader/installer_file.h"

#include "core/release_downloader.h"
#include "core/release_downloader/on_thread.h"

namespace quorvane::core {

QCoro::Task<std::shared_ptr<InstallerFile>> holdCheckedInstaller(QString path, QString sha256,
                                                                 QString expectedPublisher) {
    // Opened here, on the event thread, so a file that cannot be held fails at once; hashed and
    // checked on a thread, since both read the whole file.
    auto file = std::make_shared<InstallerFile>(path);
    std::function<std::shared_ptr<InstallerFile>()> work = [file, sha256, expectedPublisher] {
        if (sha256.isEmpty() || file->sha256Hex() != sha256.toLower().toLatin1()) {
            throw ReleaseDownloadException(QStringLiteral("安装包校验失败，请重新下载。"));
        }
        // A build that names no publisher asks nothing of the signature, so the system's check
        // (which reads the whole file again) is not run for it.
        if (expectedPublisher.isEmpty()) {
            return file;
        }
        if (const auto refusal = installerSignatureRefusal(file->signature(), expectedPublisher)) {
            throw ReleaseDownloadException(*refusal);
        }
        return file;
    };
    // Awaited as a named task: GCC 12 destroys temporaries of a co_await expression twice.
    auto checking = detail::runOnOwnThread<std::shared_ptr<InstallerFile>>(std::move(work));
    co_return co_await std::move(checking);
}

}  // namespace quorvane::core
