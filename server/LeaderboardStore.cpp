#include "server/LeaderboardStore.h"

#include "server/PostgresStore.h"
#include "server/SqliteStore.h"

#include <regex>

bool isPostgresLocation(const std::string& where) {
    static const std::regex location(R"(^(postgresql|postgres)://|^\s*[A-Za-z_]+\s*=)");
    return std::regex_search(where, location);
}

std::string printableLocation(const std::string& where) {
    if (!isPostgresLocation(where)) return where;
    // postgresql://user:secret@host, ?password=secret, password=secret or password='a b'
    static const std::regex uriPassword(R"((://[^/@:]*:)[^/@]*@)");
    static const std::regex password(R"((password\s*=\s*)('([^'\\]|\\.)*'|[^\s&]+))");
    return std::regex_replace(std::regex_replace(where, uriPassword, "$1***@"), password, "$1***");
}

std::unique_ptr<LeaderboardStore> openLeaderboardStore(const std::string& where, int connections, std::string& error) {
    return isPostgresLocation(where) ? openPostgresStore(where, connections, error)
                                     : openSqliteStore(where, connections, error);
}
