"""The driver tier: the program against the kernel's own serial drivers in a
virtual machine (tests/drivers/run)."""
