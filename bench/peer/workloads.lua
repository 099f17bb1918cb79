-- lua5.4 workloads.lua WORKLOAD COUNT: the Lua form of workloads.kv.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local workloads = {}

function workloads.startup(count)
  print(count)
end

function workloads.arithmetic(count)
  local s = 0
  for i = 1, count do s = s + i * 2 + 1 end
  print(s)
end

function workloads.real(count)
  local x = 0
  for i = 1, count do x = x * 0.5 + i / 4 end
  print(math.floor(x + 0.5))
end

function workloads.strings(count)
  local items, words, lines = {}, {}, {}
  for i = 1, count do
    items[#items + 1] = i .. ","
    words[#words + 1] = "w" .. i .. " "
    lines[#lines + 1] = i .. "\n"
  end
  local n = 0
  for _ in table.concat(items):gmatch("[^,]+") do n = n + 1 end
  for _ in table.concat(words):gmatch("%S+") do n = n + 1 end
  for _ in table.concat(lines):gmatch("[^\n]+") do n = n + 1 end
  print(n)
end

function workloads.arrays(count)
  local a = {}
  for i = 1, count do a["k" .. i] = i end
  local s = 0
  for i = 1, count do s = s + a["k" .. i] end
  print(s)
end

function workloads.calls(count) print(fib(count)) end

function workloads.switch(count)
  local fruit = {"apple", "banana", "cherry", "date", "elder"}
  local n = 0
  for i = 1, count do
    local f = fruit[i % 5 + 1]
    if f == "apple" then n = n + 1
    elseif f == "banana" then n = n + 2
    elseif f == "cherry" then n = n + 3
    elseif f == "date" then n = n + 4
    else n = n + 5 end
  end
  print(n)
end

function workloads.chunks(count)
  local text = "the quick brown fox jumps over the lazy dog"
  local list = "alpha,beta,gamma,delta,epsilon,zeta,eta,theta"
  local n = 0
  for i = 1, count do
    local c = i % 43 + 1
    if text:sub(c, c) == "o" then n = n + 1 end
    local k, wanted = 0, i % 8 + 1
    for item in list:gmatch("[^,]+") do
      k = k + 1
      if k == wanted then
        if item == "eta" then n = n + 1 end
        break
      end
    end
  end
  print(n)
end

function workloads.numbertext(count)
  local n, m = 0, 0
  for i = 1, count do
    local t = tostring(i)
    n = tonumber(t) + 1
    m = tonumber("12") + n
  end
  print(n .. " " .. m)
end

workloads[arg[1]](tonumber(arg[2]))
