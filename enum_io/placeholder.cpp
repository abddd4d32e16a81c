// Placeholder until the enumeration I/O arrives.
