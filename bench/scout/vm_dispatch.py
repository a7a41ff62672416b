program = ["push", 3, "push", 4, "add", "dup", "mul", "push", 2, "swap", "sub", "push", 5, "mul", "dup",
           "push", 7, "mod", "add", "push", 1, "add"]
def run_vm(code):
    stack = []
    pc = 0
    while pc < len(code):
        op = code[pc]
        pc += 1
        if op == "push":
            stack.append(code[pc])
            pc += 1
        elif op == "add":
            b = stack.pop(); a = stack.pop(); stack.append(a + b)
        elif op == "sub":
            b = stack.pop(); a = stack.pop(); stack.append(a - b)
        elif op == "mul":
            b = stack.pop(); a = stack.pop(); stack.append(a * b)
        elif op == "mod":
            b = stack.pop(); a = stack.pop(); stack.append(a % b)
        elif op == "dup":
            stack.append(stack[-1])
        elif op == "swap":
            b = stack.pop(); a = stack.pop(); stack.append(b); stack.append(a)
    return stack[-1]
total = 0
for _ in range(@N@):
    total += run_vm(program)
print(total)
