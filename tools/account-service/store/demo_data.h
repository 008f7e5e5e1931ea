#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace quorvane::account_service {

struct DemoAccount {
    std::string email;
    std::string name;
    // Empty when the account already existed: its password was left alone.
    std::string password;
    std::string description;
};

// Nodes in several regions, plans, a release entry and a welcome announcement; each only when
// missing, so it is safe to run against a database in use.
void seedCatalog(AccountStore& store, const std::string& releaseVersion);

// The catalogue plus two accounts: one with a running subscription and one that can still start
// its trial. A password is made up unless one is given.
std::vector<DemoAccount> seedDemo(AccountStore& store, const std::string& releaseVersion,
                                  const std::optional<std::string>& password);

}  // namespace quorvane::account_service
