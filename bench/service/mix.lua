-- Mixed dashboard traffic for wrk: 60 % heartbeats, 30 % raid-target lists, 10 % raid-target
-- changes (an add or a remove of the same channel, so lists stay under their limit), spread over
-- BENCH_USERS users with a token each.

local users = tonumber(os.getenv("BENCH_USERS") or "50")
local hash = string.rep("ab", 32)
local headers = { ["Content-Type"] = "application/json" }

local function body(i, members)
  return string.format('{"access_token":"bench-token-%d","broadcaster_id":"%d"%s}', i, 9000 + i, members)
end

local flip = {}

request = function()
  local i = math.random(0, users - 1)
  local roll = math.random(100)
  if roll <= 60 then
    return wrk.format("POST", "/mvc/desktopHeartbeat.php", headers, body(i, string.format(
      ',"client_type":"bench","installation_hash":"%s","broadcaster_name":"bench_user_%d","timestamp":1765800000', hash, i)))
  elseif roll <= 90 then
    return wrk.format("POST", "/mvc/desktopRaidTargets.php", headers, body(i, ',"action":"list"'))
  end
  flip[i] = not flip[i]
  local action = flip[i] and "add" or "remove"
  return wrk.format("POST", "/mvc/desktopRaidTargets.php", headers,
    body(i, string.format(',"action":"%s","client_id":"testclientid0123456789abcdefgh","target_channel_name":"raidbuddy"', action)))
end

local failures = 0
response = function(status)
  if status ~= 200 then failures = failures + 1 end
end

done = function(summary, latency, requests)
  io.write(string.format("RESULT requests_per_second=%.0f p50_ms=%.2f p99_ms=%.2f requests=%d non200=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.requests, summary.errors.status))
end
