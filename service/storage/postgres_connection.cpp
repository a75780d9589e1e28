/*
 * Runs SQL on PostgreSQL through libpqxx and hands the answers back as the plain text rows of
 * SqlResult. Bound values travel as text, and exceptions from connecting or from running a
 * statement become failed Results, so callers handle errors the same way for both databases.
 */
#include "storage/postgres_connection.h"

#include <pqxx/pqxx>

namespace mirvak::service {

namespace {

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(std::unique_ptr<pqxx::connection> connection)
        : m_connection(std::move(connection))
    {
    }

    using Connection::run;
    Dialect dialect() const override { return Dialect::Postgres; }
    // Checked when a Lease ends: once libpqxx reports the link closed, the pool drops this
    // connection instead of reusing it.
    bool usable() const override { return m_connection->is_open(); }

    Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> values) override
    {
        // Transactions are spelled out by the caller (BEGIN/COMMIT through this same call), so
        // each statement runs in a non-transaction that adds no BEGIN of its own.
        std::vector<std::string> texts;
        // Integers are sent in decimal, 42 as "42", and the server converts each parameter to the
        // type its place in the statement calls for. The strings must live until exec_params
        // returns.
        texts.reserve(values.size());
        for (const auto& value : values) {
            if (const auto* number = std::get_if<std::int64_t>(&value))
                texts.push_back(std::to_string(*number));
            else
                texts.push_back(std::get<std::string>(value));
        }
        try {
            pqxx::nontransaction work(*m_connection);
            const auto answer = work.exec_params(std::string(sql), pqxx::prepare::make_dynamic_params(texts));
            SqlResult result;
            result.affected_rows = static_cast<std::int64_t>(answer.affected_rows());
            result.rows.reserve(answer.size());
            for (const auto& source : answer) {
                SqlRow row;
                row.columns.reserve(source.size());
                for (const auto& field : source) {
                    // NULL is stored as an empty optional, which keeps it apart from a zero-length
                    // string in columns.
                    if (field.is_null())
                        row.columns.emplace_back();
                    else
                        row.columns.emplace_back(std::string(field.c_str(), field.size()));
                }
                result.rows.push_back(std::move(row));
            }
            return result;
        } catch (const std::exception& error) {
            // A rejected statement and a lost link both end here; usable() tells them apart
            // afterwards.
            return fail(std::string("postgresql: ") + error.what());
        }
    }

private:
    std::unique_ptr<pqxx::connection> m_connection;
};

}

Result<std::unique_ptr<Connection>> open_postgres_connection(const std::string& uri)
{
    try {
        auto connection = std::make_unique<pqxx::connection>(uri);
        return std::make_unique<PostgresConnection>(std::move(connection));
    } catch (const std::exception& error) {
        // libpq's message names host and database, never the password.
        return fail(std::string("cannot connect to PostgreSQL: ") + error.what());
    }
}

}
