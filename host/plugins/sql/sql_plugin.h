#pragma once
// SQL: sql.load, sql.select, sql.execute, sql.batch and sql.close over one SQLite file per
// connection string, each window with its own connection and worker thread.

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

void register_sql(Dispatcher& dispatcher, PluginContext& context);

}
