local exprs = {
  "12 + 34 * (5 - 2) * 7 - 8",
  "((1 + 2) * (3 + 4) - 5) * 6 + 100",
  "2 * 3 * 4 * 5 - 6 * 7 + 8 * (9 - 10)",
  "(((7)))+(8*(9+(10*11)))-42*2",
}
local prec = {["+"] = 1, ["-"] = 1, ["*"] = 2}
local function is_digit(c) return c >= "0" and c <= "9" end
local function is_operator(c) return c == "+" or c == "-" or c == "*" or c == "(" or c == ")" end
local function tokenize(s)
  local out = {}
  local i = 1
  while i <= #s do
    local c = s:sub(i, i)
    if c == " " then
      i = i + 1
    elseif is_digit(c) then
      local j = i
      while j <= #s and is_digit(s:sub(j, j)) do j = j + 1 end
      out[#out + 1] = tonumber(s:sub(i, j - 1))
      i = j
    elseif is_operator(c) then
      out[#out + 1] = c
      i = i + 1
    else
      break
    end
  end
  return out
end
local function to_rpn(tokens)
  local out, ops = {}, {}
  for _, t in ipairs(tokens) do
    if type(t) == "number" then
      out[#out + 1] = t
    elseif t == "(" then
      ops[#ops + 1] = t
    elseif t == ")" then
      while ops[#ops] ~= "(" do out[#out + 1] = table.remove(ops) end
      table.remove(ops)
    else
      while #ops > 0 and ops[#ops] ~= "(" and prec[ops[#ops]] >= prec[t] do
        out[#out + 1] = table.remove(ops)
      end
      ops[#ops + 1] = t
    end
  end
  while #ops > 0 do out[#out + 1] = table.remove(ops) end
  return out
end
local function eval_rpn(rpn)
  local stack = {}
  for _, t in ipairs(rpn) do
    if type(t) == "number" then
      stack[#stack + 1] = t
    else
      local b = table.remove(stack)
      local a = table.remove(stack)
      if t == "+" then stack[#stack + 1] = a + b
      elseif t == "-" then stack[#stack + 1] = a - b
      elseif t == "*" then stack[#stack + 1] = a * b end
    end
  end
  return stack[1]
end
local total, rpn = 0, nil
for _ = 1, @N@ do
  for _, e in ipairs(exprs) do
    rpn = to_rpn(tokenize(e))
    total = total + eval_rpn(rpn) + #rpn
  end
end
print(total .. " " .. #rpn)
