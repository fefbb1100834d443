-- GET with the session cookie (COOKIE) of the benchmark account.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")
local cookie = os.getenv("COOKIE")
if cookie and cookie ~= "" then wrk.headers["Cookie"] = cookie end
