#include "plugins/sql/sql_plugin.h"
#include "plugins/sql/sql_worker.h"
#include "plugins/sql/sqlite_connection.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace mirvak {

namespace {

// How long the statements a closed or reloaded page left behind may still run before they are
// interrupted: as long as one statement may wait for another page's lock, so a write the page
// sent just before it went still lands, yet a query that never ends cannot outlive its page.
constexpr std::chrono::milliseconds leftover_limit { 5000 };

// Each window holds its own connections, keyed by connection string: the dashboard and the
// chat window have separate handles on the same file, each with its own worker thread. A window
// that loads the same database again gets a fresh connection in place of its old one, so
// reloading a page never piles up handles. Main thread only.
class SqlConnections {
public:
    explicit SqlConnections(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }

    [[nodiscard]] Result<SqlWorker*> load(const std::string& window, const std::string& connection)
    {
        MIRVAK_TRY_ASSIGN(auto file, resolve_database_path(connection, m_folder));
        std::error_code error;
        std::filesystem::create_directories(m_folder, error);
        if (error)
            return fail("Could not create the folder for the database: " + error.message());
        auto& slot = m_open[{ window, connection }];
        if (slot)
            retire(std::move(slot), leftover_limit);
        slot = std::make_unique<SqlWorker>(std::move(file));
        return slot.get();
    }

    [[nodiscard]] Result<SqlWorker*> find(const std::string& window, const std::string& connection) const
    {
        auto it = m_open.find({ window, connection });
        if (it == m_open.end())
            return fail("The database " + connection + " is not loaded");
        return it->second.get();
    }

    // Closes after the statements the page already sent; `closed` runs once the handle is gone.
    bool close(const std::string& window, const std::string& connection, SqlWorker::Closed closed)
    {
        auto it = m_open.find({ window, connection });
        if (it == m_open.end())
            return false;
        auto worker = std::move(it->second);
        m_open.erase(it);
        worker->finish(std::move(closed));
        retire(std::move(worker), std::nullopt);
        return true;
    }

    // The window is gone: nobody waits for its answers any more, and a transaction it left open
    // would hold up every other window's writes.
    void close_window(const std::string& window)
    {
        for (auto it = m_open.begin(); it != m_open.end();) {
            if (it->first.first == window) {
                retire(std::move(it->second), leftover_limit);
                it = m_open.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A connection whose file could not be opened is dropped, so the page sees "not loaded"
    // rather than the opening error again on every statement.
    void forget_failed(const std::string& window, const std::string& connection, const SqlWorker* worker)
    {
        auto it = m_open.find({ window, connection });
        if (it != m_open.end() && it->second.get() == worker) {
            retire(std::move(it->second), std::nullopt);
            m_open.erase(it);
        }
    }

private:
    // A closing worker is kept until its thread has ended; finished ones are joined here, so the
    // list stays as short as the number of connections still closing.
    void retire(std::unique_ptr<SqlWorker> worker, std::optional<std::chrono::milliseconds> limit)
    {
        worker->finish({}, limit);
        std::erase_if(m_closing, [](const std::unique_ptr<SqlWorker>& closing) {
            if (!closing->done())
                return false;
            closing->join();
            return true;
        });
        m_closing.push_back(std::move(worker));
    }

    std::filesystem::path m_folder;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<SqlWorker>> m_open;
    std::vector<std::unique_ptr<SqlWorker>> m_closing;
};

struct Statement {
    SqlWorker* worker;
    std::string query;
    Json values;
};

// The arguments every statement call shares: {db, query, values}, on the caller's connection.
Result<Statement> statement_from(const SqlConnections& connections, const Caller& caller, const Json& args)
{
    MIRVAK_TRY_ASSIGN(auto db, string_argument(args, "db"));
    MIRVAK_TRY_ASSIGN(auto query, string_argument(args, "query"));
    MIRVAK_TRY_ASSIGN(auto worker, connections.find(caller.window_label, db));
    const auto values = args.find("values");
    return Statement { worker, std::move(query), values == args.end() ? Json::array() : *values };
}

// {statements: [{query, values}, ...]}: decoded here, on the dispatching thread, so a malformed
// list is refused before anything runs.
Result<std::vector<BatchStatement>> batch_from(const Json& args)
{
    MIRVAK_TRY_ASSIGN(auto list, array_argument(args, "statements"));
    std::vector<BatchStatement> statements;
    statements.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
        const Json& entry = list[index];
        const auto query = entry.is_object() ? entry.find("query") : entry.end();
        if (!entry.is_object() || query == entry.end() || !query->is_string())
            return fail("Statement " + std::to_string(index) + " of the batch needs the text 'query'");
        const auto values = entry.find("values");
        statements.push_back({ query->get<std::string>(), values == entry.end() ? Json::array() : *values });
    }
    return statements;
}

Json outcome_json(const ExecuteOutcome& outcome)
{
    return Json { { "rowsAffected", outcome.rows_affected }, { "lastInsertId", outcome.last_insert_id } };
}

}

// sql.load {db} opens "sqlite:<file name>" inside the configuration folder and answers the
// connection string; sql.select {db, query, values} answers the rows; sql.execute answers
// {rowsAffected, lastInsertId}; sql.batch {db, statements} runs a list of statements in one
// transaction and answers one {rowsAffected, lastInsertId} each; sql.close {db} answers whether
// a connection was open. Values are always bound, never spliced into the statement. Errors are
// SQLite's own text.
//
// Every statement runs on its connection's worker thread, in the order the page sent it; the
// answer goes back through the reply, which finishes on the main thread.
void register_sql(Dispatcher& dispatcher, PluginContext& context)
{
    auto connections = std::make_shared<SqlConnections>(context.paths.config_dir);
    Platform& platform = context.platform;

    context.events.listen(EventBus::window_destroyed, [connections](const Json& payload) {
        if (payload.is_object() && payload.contains("label") && payload["label"].is_string())
            connections->close_window(payload["label"].get<std::string>());
    });

    dispatcher.add("sql.load", every_window, [connections, &platform](const Caller& caller, const Json& args, Reply reply) {
        auto db = string_argument(args, "db");
        if (!db)
            return reply.reject(db.error().message);
        auto worker = connections->load(caller.window_label, *db);
        if (!worker)
            return reply.reject(worker.error().message);
        std::weak_ptr<SqlConnections> weak = connections;
        const SqlWorker* opening = *worker;
        (*worker)->post([reply, weak, &platform, window = caller.window_label, db = *db, opening](Result<SqliteConnection*> connection) {
            if (connection)
                return reply.resolve(db);
            reply.reject(connection.error().message);
            platform.post([weak, window, db, opening] {
                if (auto still = weak.lock())
                    still->forget_failed(window, db, opening);
            });
        });
    });

    dispatcher.add("sql.select", every_window, [connections](const Caller& caller, const Json& args, Reply reply) {
        auto statement = statement_from(*connections, caller, args);
        if (!statement)
            return reply.reject(statement.error().message);
        statement->worker->post([reply, query = std::move(statement->query), values = std::move(statement->values)](Result<SqliteConnection*> connection) {
            if (!connection)
                return reply.reject(connection.error().message);
            reply.settle((*connection)->select(query, values));
        });
    });

    dispatcher.add("sql.execute", every_window, [connections](const Caller& caller, const Json& args, Reply reply) {
        auto statement = statement_from(*connections, caller, args);
        if (!statement)
            return reply.reject(statement.error().message);
        statement->worker->post([reply, query = std::move(statement->query), values = std::move(statement->values)](Result<SqliteConnection*> connection) {
            if (!connection)
                return reply.reject(connection.error().message);
            auto outcome = (*connection)->execute(query, values);
            if (!outcome)
                return reply.reject(outcome.error().message);
            reply.resolve(outcome_json(*outcome));
        });
    });

    dispatcher.add("sql.batch", every_window, [connections](const Caller& caller, const Json& args, Reply reply) {
        auto db = string_argument(args, "db");
        if (!db)
            return reply.reject(db.error().message);
        auto statements = batch_from(args);
        if (!statements)
            return reply.reject(statements.error().message);
        auto worker = connections->find(caller.window_label, *db);
        if (!worker)
            return reply.reject(worker.error().message);
        (*worker)->post([reply, statements = std::move(*statements)](Result<SqliteConnection*> connection) {
            if (!connection)
                return reply.reject(connection.error().message);
            auto outcomes = (*connection)->batch(statements);
            if (!outcomes)
                return reply.reject(outcomes.error().message);
            auto answer = Json::array();
            for (const auto& outcome : *outcomes)
                answer.push_back(outcome_json(outcome));
            reply.resolve(std::move(answer));
        });
    });

    dispatcher.add("sql.close", every_window, [connections](const Caller& caller, const Json& args, Reply reply) {
        auto db = string_argument(args, "db");
        if (!db)
            return reply.reject(db.error().message);
        if (!connections->close(caller.window_label, *db, [reply] { reply.resolve(true); }))
            reply.resolve(false);
    });
}

}
