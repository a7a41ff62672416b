local program = {"push", 3, "push", 4, "add", "dup", "mul", "push", 2, "swap", "sub", "push", 5, "mul", "dup",
                 "push", 7, "mod", "add", "push", 1, "add"}
local function run_vm(code)
  local stack = {}
  local pc = 1
  local a, b
  while pc <= #code do
    local op = code[pc]
    pc = pc + 1
    if op == "push" then
      stack[#stack + 1] = code[pc]; pc = pc + 1
    elseif op == "add" then
      b = table.remove(stack); a = table.remove(stack); stack[#stack + 1] = a + b
    elseif op == "sub" then
      b = table.remove(stack); a = table.remove(stack); stack[#stack + 1] = a - b
    elseif op == "mul" then
      b = table.remove(stack); a = table.remove(stack); stack[#stack + 1] = a * b
    elseif op == "mod" then
      b = table.remove(stack); a = table.remove(stack); stack[#stack + 1] = a % b
    elseif op == "dup" then
      stack[#stack + 1] = stack[#stack]
    elseif op == "swap" then
      b = table.remove(stack); a = table.remove(stack); stack[#stack + 1] = b; stack[#stack + 1] = a
    end
  end
  return stack[#stack]
end
local total = 0
for _ = 1, @N@ do total = total + run_vm(program) end
print(total)
