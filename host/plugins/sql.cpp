#include "plugins/plugins.h"
#include "plugins/sqlite_connection.h"

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

namespace mirvak {

namespace {

// Each window holds its own connections, keyed by connection string: the dashboard and the
// chat window have separate handles on the same file. A window that loads the same database
// again gets a fresh connection in place of its old one, so reloading a page never piles up
// handles.
class SqlConnections {
public:
    explicit SqlConnections(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }

    Result<void> load(const std::string& window, const std::string& connection)
    {
        auto file = resolve_database_path(connection, m_folder);
        if (!file)
            return std::unexpected(file.error());
        std::error_code error;
        std::filesystem::create_directories(m_folder, error);
        if (error)
            return fail("Could not create the folder for the database: " + error.message());
        m_connections.erase({ window, connection });
        auto opened = SqliteConnection::open(*file);
        if (!opened)
            return std::unexpected(opened.error());
        m_connections.emplace(std::pair { window, connection }, std::move(*opened));
        return {};
    }

    Result<SqliteConnection*> find(const std::string& window, const std::string& connection)
    {
        auto it = m_connections.find({ window, connection });
        if (it == m_connections.end())
            return fail("The database " + connection + " is not loaded");
        return it->second.get();
    }

    bool close(const std::string& window, const std::string& connection)
    {
        return m_connections.erase({ window, connection }) > 0;
    }

private:
    std::filesystem::path m_folder;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<SqliteConnection>> m_connections;
};

struct Statement {
    SqliteConnection* connection;
    std::string query;
    Json values;
};

// The arguments every statement call shares: {db, query, values}, on the caller's connection.
Result<Statement> statement_from(SqlConnections& connections, const Caller& caller, const Json& args)
{
    auto db = string_argument(args, "db");
    if (!db)
        return std::unexpected(db.error());
    auto query = string_argument(args, "query");
    if (!query)
        return std::unexpected(query.error());
    auto connection = connections.find(caller.window_label, *db);
    if (!connection)
        return std::unexpected(connection.error());
    const auto values = args.find("values");
    return Statement { *connection, std::move(*query), values == args.end() ? Json::array() : *values };
}

}

// sql.load {db} opens "sqlite:<file name>" inside the configuration folder and answers the
// connection string; sql.select {db, query, values} answers the rows; sql.execute answers
// {rowsAffected, lastInsertId}; sql.close {db} answers whether a connection was open. Values
// are always bound, never spliced into the statement. Errors are SQLite's own text.
void register_sql(Dispatcher& dispatcher, PluginContext& context)
{
    auto connections = std::make_shared<SqlConnections>(context.paths.config_dir);

    dispatcher.add("sql.load", [connections](const Caller& caller, const Json& args, Reply reply) {
        auto db = string_argument(args, "db");
        if (!db)
            return reply.reject(db.error().message);
        if (auto loaded = connections->load(caller.window_label, *db); !loaded)
            return reply.reject(loaded.error().message);
        reply.resolve(*db);
    });

    dispatcher.add("sql.select", [connections](const Caller& caller, const Json& args, Reply reply) {
        auto statement = statement_from(*connections, caller, args);
        if (!statement)
            return reply.reject(statement.error().message);
        reply.settle(statement->connection->select(statement->query, statement->values));
    });

    dispatcher.add("sql.execute", [connections](const Caller& caller, const Json& args, Reply reply) {
        auto statement = statement_from(*connections, caller, args);
        if (!statement)
            return reply.reject(statement.error().message);
        auto outcome = statement->connection->execute(statement->query, statement->values);
        if (!outcome)
            return reply.reject(outcome.error().message);
        reply.resolve(Json { { "rowsAffected", outcome->rows_affected }, { "lastInsertId", outcome->last_insert_id } });
    });

    dispatcher.add("sql.close", [connections](const Caller& caller, const Json& args, Reply reply) {
        auto db = string_argument(args, "db");
        if (!db)
            return reply.reject(db.error().message);
        reply.resolve(connections->close(caller.window_label, *db));
    });
}

}
