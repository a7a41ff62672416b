local source = ": sq dup * ; : inc 1 + ; : sumsq sq swap sq + ; : cube dup sq * ; 3 4 sumsq 5 sq 6 inc * + 7 8 over over - rot rot + * + 2 9 sumsq dup inc drop + 3 cube swap - 10 inc inc sq +"
local words = {}
words["+"] = function(s) local b = table.remove(s) local a = table.remove(s) s[#s + 1] = a + b end
words["-"] = function(s) local b = table.remove(s) local a = table.remove(s) s[#s + 1] = a - b end
words["*"] = function(s) local b = table.remove(s) local a = table.remove(s) s[#s + 1] = a * b end
words["dup"] = function(s) s[#s + 1] = s[#s] end
words["drop"] = function(s) table.remove(s) end
words["swap"] = function(s) local b = table.remove(s) local a = table.remove(s) s[#s + 1] = b s[#s + 1] = a end
words["over"] = function(s) s[#s + 1] = s[#s - 1] end
words["rot"] = function(s) local a = table.remove(s, #s - 2) s[#s + 1] = a end
local function split(s, sep)
  local out = {}
  for piece in string.gmatch(s, "[^" .. sep .. "]+") do out[#out + 1] = piece end
  return out
end
local function run_tokens(tokens, stack)
  local i = 1
  while i <= #tokens do
    local t = tokens[i]
    i = i + 1
    if t == ":" then
      local name = tokens[i]
      i = i + 1
      local body = {}
      while tokens[i] ~= ";" do
        body[#body + 1] = tokens[i]
        i = i + 1
      end
      i = i + 1
      words[name] = body
    else
      local w = words[t]
      if type(w) == "function" then
        w(stack)
      elseif type(w) == "table" then
        run_tokens(w, stack)
      else
        stack[#stack + 1] = tonumber(t)
      end
    end
  end
  return stack
end
local total, result = 0, nil
for _ = 1, @N@ do
  result = run_tokens(split(source, " "), {})
  for _, v in ipairs(result) do total = total + v end
end
print(total .. " " .. #result)
