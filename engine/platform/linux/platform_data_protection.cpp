/*
 * Builds the Linux data protection with the Secret Service as first key source and a key file in
 * the given data folder as second.
 */
#include <QDir>

#include "engine/platform/data_protection.h"
#include "engine/platform/linux/key_file_key_source.h"
#include "engine/platform/linux/keychain_key_source.h"
#include "engine/platform/linux/secret_box_data_protection.h"

namespace quorvane::platform {

std::shared_ptr<DataProtection> createPlatformDataProtection(const QString& dataFolder) {
    auto keyFile = std::make_shared<KeyFileKeySource>(
        QDir(dataFolder).filePath(KeyFileKeySource::defaultFileName()));
    std::vector<std::shared_ptr<KeySource>> sources;
    sources.push_back(std::make_shared<KeychainKeySource>(
        QStringLiteral("quorvane"), QStringLiteral("data-protection-key"), keyFile));
    // The same object as inside the keychain source, so a key made here is the one the keychain
    // later takes over.
    sources.push_back(keyFile);
    return std::make_shared<SecretBoxDataProtection>(std::move(sources));
}

}  // namespace quorvane::platform
