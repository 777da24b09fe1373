// test file writers
