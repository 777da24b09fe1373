// raw module
